// Deleting the drafts of a thread, on the server first and then here, so a
// draft that could not be deleted never vanishes from view while it still
// exists on the server.
import { deleteDraft } from '../../providers/emailActions';
import { getAccount } from '../../store/accounts';
import { getThreadMessageIds } from '../../store/threadActions';
import { deleteThreadRow } from '../../store/threads';

export interface HostedDraft {
  id: string;
  message?: { id?: string; threadId?: string } | null;
}

// What this needs of an account's hosted-mail client.
export interface HostedDraftClient {
  listDrafts(): Promise<HostedDraft[]>;
  deleteDraft(draftId: string): Promise<void>;
}

// The hosted drafts whose message belongs to the thread go one after
// another; the first failure stops it and is passed on, and the local thread
// then stays.
export async function deleteThreadDrafts(client: HostedDraftClient, accountId: string, threadId: string): Promise<void> {
  const drafts = await client.listDrafts();
  for (const draft of drafts) {
    if (draft.message?.threadId !== threadId) continue;
    await client.deleteDraft(draft.id);
  }
  await deleteThreadRow(accountId, threadId);
}

// An IMAP draft's id is its message id, so each message of the thread is
// deleted as a draft through the executor (which queues it when offline).
export async function deleteImapThreadDrafts(accountId: string, threadId: string): Promise<void> {
  for (const messageId of await getThreadMessageIds(accountId, threadId)) {
    const result = await deleteDraft(accountId, messageId);
    if (!result.success && !result.queued) throw new Error(result.error ?? 'Unknown error');
  }
  await deleteThreadRow(accountId, threadId);
}

// By the account's kind: hosted accounts through their client, the others
// through the executor.
export async function deleteAccountThreadDrafts(
  accountId: string,
  threadId: string,
  hostedClient: (accountId: string) => Promise<HostedDraftClient>,
): Promise<void> {
  const account = await getAccount(accountId);
  if (!account) throw new Error(`deleteThreadDrafts: no account ${accountId}`);
  if (account.provider === 'gmail_api') await deleteThreadDrafts(await hostedClient(accountId), accountId, threadId);
  else await deleteImapThreadDrafts(accountId, threadId);
}
