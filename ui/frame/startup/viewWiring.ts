// Hands the mail views what lives above them: the desktop opener and our
// composer for the links of a message, and the account's hosted-mail client
// for deleting a thread's drafts.
import { openUrl } from '../../shell/opener';
import { setMessageLinkOpeners } from '../../views/message/messageLinks';
import { deleteAccountThreadDrafts, type HostedDraftClient } from '../../views/safety/drafts';
import { handleMailtoUrl } from '../desktop/mailto';
import { wireEngines } from '../engines';

export function wireViews(getHostedClient: (accountId: string) => Promise<unknown>): void {
  setMessageLinkOpeners({ openInBrowser: (url) => openUrl(url), openMailto: (url) => handleMailtoUrl(url) });
  wireEngines({
    deleteThreadDrafts: (accountId, threadId) =>
      deleteAccountThreadDrafts(accountId, threadId, async (id) => (await getHostedClient(id)) as HostedDraftClient),
  });
}
