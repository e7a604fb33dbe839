// Deleting the drafts of a thread, on the server first and then here, so a
// draft that could not be deleted never vanishes from view while it still
// exists on the server. Only the drafts go: the conversation's received mail
// and the user's sent replies stay, here as on the server.
import { deleteDraft } from '../../providers/emailActions';
import { parseImapMessageId } from '../../providers/imap/imapProvider';
import { getRoleFolderPath } from '../../providers/imap/imapFolderMapping';
import { getAccount } from '../../store/accounts';
import { deleteMessagesById, getThreadMessageIds, removeThreadLabel } from '../../store/threadActions';
import { deleteEmptyThreads, getThreadById } from '../../store/threads';

export interface HostedDraft {
  id: string;
  message?: { id?: string; threadId?: string } | null;
}

// What this needs of an account's hosted-mail client.
export interface HostedDraftClient {
  listDrafts(): Promise<HostedDraft[]>;
  deleteDraft(draftId: string): Promise<void>;
}

// The rows of the drafts the server deleted go; the thread goes when nothing
// is left of it, else it only leaves Drafts once no draft of it is left.
async function forgetDrafts(accountId: string, threadId: string, messageIds: readonly string[], allGone: boolean) {
  if (messageIds.length > 0) await deleteMessagesById(accountId, messageIds);
  await deleteEmptyThreads(accountId, [threadId]);
  if (allGone && (await getThreadById(accountId, threadId))) await removeThreadLabel(accountId, threadId, 'DRAFT');
}

// The hosted drafts whose message belongs to the thread go one after
// another; the first failure stops it and is passed on, and what was not
// deleted stays here.
export async function deleteThreadDrafts(client: HostedDraftClient, accountId: string, threadId: string): Promise<void> {
  const drafts = (await client.listDrafts()).filter((d) => d.message?.threadId === threadId);
  const gone: string[] = [];
  try {
    for (const draft of drafts) {
      await client.deleteDraft(draft.id);
      if (draft.message?.id) gone.push(draft.message.id);
    }
  } finally {
    await forgetDrafts(accountId, threadId, gone, gone.length === drafts.length);
  }
}

// An IMAP draft's id is its message id: each message of the thread that lies
// in the drafts folder is deleted as a draft through the executor. One that
// waits in the queue stays here until the server has deleted it.
export async function deleteImapThreadDrafts(accountId: string, threadId: string): Promise<void> {
  const folder = (await getRoleFolderPath(accountId, '\\Drafts')) ?? 'Drafts';
  const prefix = `imap-${accountId}-`;
  const drafts = (await getThreadMessageIds(accountId, threadId)).filter(
    (id) => parseImapMessageId(id, prefix)?.folder === folder,
  );
  const gone: string[] = [];
  try {
    for (const messageId of drafts) {
      const result = await deleteDraft(accountId, messageId);
      if (!result.success) throw new Error(result.error ?? 'Unknown error');
      if (!result.queued) gone.push(messageId);
    }
  } finally {
    await forgetDrafts(accountId, threadId, gone, gone.length === drafts.length);
  }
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
