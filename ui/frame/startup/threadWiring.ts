// Hands the frame the conversation view and the unsubscribe parser, and the
// views what the frame keeps: the hosted-mail drafts deletion.
import { getMessagesForThread } from '../../store/messages';
import { installViewHooks } from '../../views/hooks';
import { extractUnsubscribeLink } from '../../views/message/unsubscribe';
import { ThreadView } from '../../views/thread/ThreadView';
import { engines, wireEngines } from '../engines';
import { installViewTestHooks } from './viewTestHooks';

export function wireThreadViews(): void {
  wireEngines({
    ThreadView,
    extractUnsubscribeLink: (source) => extractUnsubscribeLink(source.listUnsubscribe),
    getUnsubscribeSources: async (accountId, threadId) =>
      (await getMessagesForThread(accountId, threadId)).map((m) => ({
        listUnsubscribe: m.list_unsubscribe,
        listUnsubscribePost: m.list_unsubscribe_post,
      })),
  });
  installViewHooks({ deleteThreadDrafts: (accountId, threadId) => engines.deleteThreadDrafts(accountId, threadId) });
  installViewTestHooks();
}
