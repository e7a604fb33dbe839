// Readers of the store for the end-to-end tests, and one job run. They stand in
// for no user gesture: a test reads with them what the real flows it drove
// (the wizard, the thread list, the composer, the queue replay) left in the
// store — the conversations and messages as stored, the offline queue, the
// aliases the account's sync fetched, what a settings tab's save deciphers to,
// and the inbox's first page and its tabs' counts for the list bench. `runScheduledSend` stands in
// for the "ScheduledSend" job's 60 s tick, which a test cannot move forward.
// Like the frame's other test hooks they exist only when the page is driven
// by automation (navigator.webdriver).
import { runScheduledSendJob } from '../../composer/scheduledSend';
import { getCategoryUnreadCounts } from '../../organisation/categories';
import { getAliasesForAccount } from '../../providers/hosted/sendAsAliases';
import { getSecureSetting } from '../../store/settings';
import { getDb } from '../../store/store';
import { getThreadsForLabel } from '../../store/threads';

export const MAIL_TEST_HOOKS_PROPERTY = '__orvalixMailTestHooks';

export interface StoredThread {
  id: string;
  subject: string | null;
  is_starred: number;
  message_count: number;
  labels: string | null;
}

async function storedThreads(accountId: string): Promise<StoredThread[]> {
  return (await getDb()).select<StoredThread>(
    `SELECT t.id, t.subject, t.is_starred, t.message_count,
       (SELECT group_concat(label_id, ' ') FROM (SELECT label_id FROM thread_labels l
          WHERE l.account_id = t.account_id AND l.thread_id = t.id ORDER BY label_id)) AS labels
     FROM threads t WHERE t.account_id = $1 ORDER BY t.subject, t.id`,
    [accountId],
  );
}

// "folder subject flags" per stored message, sorted, as a server listing
// would give them.
async function storedMessages(accountId: string): Promise<string[]> {
  const rows = await (await getDb()).select<{ imap_folder: string | null; subject: string | null; is_read: number; is_starred: number }>(
    'SELECT imap_folder, subject, is_read, is_starred FROM messages WHERE account_id = $1',
    [accountId],
  );
  return rows
    .map((r) =>
      [r.imap_folder ?? '?', r.subject ?? '', r.is_starred ? '\\Flagged' : '', r.is_read ? '\\Seen' : '']
        .filter((part) => part !== '')
        .join(' '),
    )
    .sort();
}

async function pendingOperations(): Promise<{ operation_type: string; status: string }[]> {
  return (await getDb()).select('SELECT operation_type, status FROM pending_operations ORDER BY created_at, rowid', []);
}

export const mailTestHooks = {
  storedThreads,
  storedMessages,
  pendingOperations,
  // One run of the "ScheduledSend" job's body, without waiting for its tick.
  runScheduledSend: () => runScheduledSendJob(),
  storedAliases: async (accountId: string) => (await getAliasesForAccount(accountId)).map((a) => a.email),
  // The store call behind the inbox's first page, for the list's paint bench.
  firstInboxPage: (accountId: string) => getThreadsForLabel(accountId, 'INBOX', 50, 0),
  // The split inbox's unread counts per category, timed beside it.
  inboxUnreadCounts: (accountId: string) => getCategoryUnreadCounts(accountId),
  // What a secure setting deciphers to, to check what a save stored.
  secureSetting: (key: string) => getSecureSetting(key),
};

export function installMailTestHooks(
  win: Window | undefined = typeof window === 'undefined' ? undefined : window,
): boolean {
  if (win?.navigator?.webdriver !== true) return false;
  if (Object.prototype.hasOwnProperty.call(win, MAIL_TEST_HOOKS_PROPERTY)) return true;
  Object.defineProperty(win, MAIL_TEST_HOOKS_PROPERTY, {
    value: Object.freeze({ ...mailTestHooks }),
    writable: false,
    configurable: false,
  });
  return true;
}
