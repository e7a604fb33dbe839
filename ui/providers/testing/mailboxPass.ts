// A stand-in for a synchronisation pass, for the action tests: the server's
// folders become labels, and every message of every folder is stored under
// the id the IMAP provider uses, one conversation per subject, with labels
// from its folder and flags. Stored rows are only added or updated, never
// deleted, so a row the executor failed to drop after a move stays and shows.
import { upsertMessage } from '../../store/messages';
import { setThreadLabels, upsertThread } from '../../store/threads';
import { getDb } from '../../store/store';
import {
  imapFetchMessages,
  imapListFolders,
  imapSearchFolder,
  type ImapConfig,
  type ImapMessage,
} from '../imap/imapCommands';
import { filterHiddenFolders, getImapMessageLabels, mapFolderToLabel, syncFoldersToLabels } from '../imap/imapFolderMapping';
import { storedAsRead } from '../imap/imapParsed';
import { imapMessageId } from '../imap/imapProvider';

export const threadIdOf = (subject: string | null) => `t-${subject ?? ''}`;

// `threadOf` names a message's conversation by its subject (a reply's "Re: "
// may be taken off to keep it with the message it answers).
export async function storeServerState(
  accountId: string,
  config: ImapConfig,
  threadOf: (subject: string | null) => string = threadIdOf,
): Promise<void> {
  const folders = filterHiddenFolders(await imapListFolders(config));
  await syncFoldersToLabels(accountId, folders);
  const byThread = new Map<string, { labels: Set<string>; messages: ImapMessage[] }>();
  for (const folder of folders) {
    const { uids } = await imapSearchFolder(config, folder.raw_path);
    if (uids.length === 0) continue;
    const { messages } = await imapFetchMessages(config, folder.raw_path, uids);
    const label = mapFolderToLabel(folder);
    for (const m of messages) {
      const threadId = threadOf(m.subject);
      const entry = byThread.get(threadId) ?? { labels: new Set<string>(), messages: [] };
      for (const l of getImapMessageLabels(label, storedAsRead(m), m.is_starred, m.is_draft)) entry.labels.add(l);
      entry.messages.push({ ...m, folder: folder.raw_path });
      byThread.set(threadId, entry);
    }
  }
  for (const [threadId, { labels, messages }] of byThread) {
    await upsertThread({
      id: threadId,
      accountId,
      subject: messages[0].subject,
      snippet: messages[0].snippet,
      lastMessageAt: Math.max(...messages.map((m) => m.date * 1000)),
      messageCount: messages.length,
      isRead: messages.every((m) => storedAsRead(m)),
      isStarred: messages.some((m) => m.is_starred),
      isImportant: false,
      hasAttachments: false,
    });
    await setThreadLabels(accountId, threadId, [...labels]);
    for (const m of messages) {
      await upsertMessage({
        id: imapMessageId(accountId, m.folder, m.uid),
        accountId,
        threadId,
        fromAddress: m.from_address,
        fromName: m.from_name,
        toAddresses: m.to_addresses,
        ccAddresses: null,
        bccAddresses: null,
        replyTo: null,
        subject: m.subject,
        snippet: m.snippet,
        date: m.date * 1000,
        isRead: storedAsRead(m),
        isStarred: m.is_starred,
        bodyHtml: m.body_html,
        bodyText: m.body_text,
        rawSize: m.raw_size,
        internalDate: m.date * 1000,
        messageIdHeader: m.message_id,
        imapUid: m.uid,
        imapFolder: m.folder,
      });
    }
  }
}

export interface StoredMessage {
  id: string;
  thread_id: string;
  subject: string | null;
}

export async function storedMessages(accountId: string): Promise<StoredMessage[]> {
  return (await getDb()).select<StoredMessage>(
    'SELECT id, thread_id, subject FROM messages WHERE account_id = $1 ORDER BY id',
    [accountId],
  );
}

export async function threadState(accountId: string, threadId: string) {
  const db = await getDb();
  const thread = await db.select<{ is_read: number; is_starred: number }>(
    'SELECT is_read, is_starred FROM threads WHERE account_id = $1 AND id = $2',
    [accountId, threadId],
  );
  const labels = await db.select<{ label_id: string }>(
    'SELECT label_id FROM thread_labels WHERE account_id = $1 AND thread_id = $2 ORDER BY label_id',
    [accountId, threadId],
  );
  return { thread: thread[0] ?? null, labels: labels.map((l) => l.label_id) };
}
