// The threads and thread_labels tables: the paged thread lists, the upsert
// the synchronisation stores conversations with, labels, pins and mutes.
import { atomically, dbOf } from './handle';
import type { SqlHandle, SqlValue } from './types';
import { boolToInt, valueRows } from './utils';

export interface ThreadRow {
  id: string;
  account_id: string;
  subject: string | null;
  snippet: string | null;
  last_message_at: number | null;
  message_count: number;
  is_read: number;
  is_starred: number;
  is_important: number;
  has_attachments: number;
  is_snoozed: number;
  snooze_until: number | null;
  is_pinned: number;
  is_muted: number;
  from_name: string | null;
  from_address: string | null;
  // The thread's label ids as a JSON array, where the row was read with them.
  label_ids?: string;
}

export interface ThreadRecord {
  id: string;
  accountId: string;
  subject: string | null;
  snippet: string | null;
  lastMessageAt: number | null;
  messageCount: number;
  isRead: boolean;
  isStarred: boolean;
  isImportant: boolean;
  hasAttachments: boolean;
}

export const DEFAULT_PAGE_SIZE = 50;

// The page of threads is chosen first, in list order straight from
// idx_threads_pinned, and only its rows look up their newest message's
// sender, so a page costs the same in a small mailbox and a large one. Both
// sender columns come from idx_messages_thread without reading the message;
// the same order in both lookups, down to the address, keeps name and
// address from one message when two share the newest date. Its labels come
// with the row (the key of thread_labels covers them), so a list needs no
// second statement for them.
const NEWEST_SENDER = `FROM messages
    WHERE account_id = page.account_id AND thread_id = page.id
    ORDER BY date DESC, from_name DESC, from_address DESC
    LIMIT 1`;

function pagedList(pageSql: string): string {
  return `WITH page AS (${pageSql})
SELECT page.*,
  (SELECT from_name ${NEWEST_SENDER}) AS from_name,
  (SELECT from_address ${NEWEST_SENDER}) AS from_address,
  (SELECT json_group_array(label_id) FROM thread_labels tl WHERE tl.account_id = page.account_id AND tl.thread_id = page.id) AS label_ids
FROM page
ORDER BY page.is_pinned DESC, page.last_message_at DESC`;
}

const LIST_ORDER = 'ORDER BY t.is_pinned DESC, t.last_message_at DESC';

const ALL_THREADS = pagedList(`SELECT t.* FROM threads t WHERE t.account_id = $1 ${LIST_ORDER} LIMIT $2 OFFSET $3`);

const LABEL_THREADS = pagedList(`SELECT t.* FROM threads t
  WHERE t.account_id = $1
    AND EXISTS (SELECT 1 FROM thread_labels tl WHERE tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = $4)
  ${LIST_ORDER} LIMIT $2 OFFSET $3`);

// "Primary" also takes the inbox threads that no categoriser has seen yet.
// The category test names its covering index: left to itself the planner
// takes the unique key and then reads the row for the category.
const PRIMARY_THREADS = pagedList(`SELECT t.* FROM threads t
  WHERE t.account_id = $1
    AND EXISTS (SELECT 1 FROM thread_labels tl WHERE tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX')
    AND COALESCE((SELECT tc.category FROM thread_categories tc INDEXED BY idx_thread_categories_thread WHERE tc.account_id = t.account_id AND tc.thread_id = t.id), 'Primary') = 'Primary'
  ${LIST_ORDER} LIMIT $2 OFFSET $3`);

const CATEGORY_THREADS = pagedList(`SELECT t.* FROM threads t
  WHERE t.account_id = $1
    AND EXISTS (SELECT 1 FROM thread_labels tl WHERE tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX')
    AND EXISTS (SELECT 1 FROM thread_categories tc INDEXED BY idx_thread_categories_thread WHERE tc.account_id = t.account_id AND tc.thread_id = t.id AND tc.category = $4)
  ${LIST_ORDER} LIMIT $2 OFFSET $3`);

export async function getThreadsForLabel(
  accountId: string,
  labelId?: string | null,
  limit = DEFAULT_PAGE_SIZE,
  offset = 0,
  on?: SqlHandle,
): Promise<ThreadRow[]> {
  const db = await dbOf(on);
  if (labelId) return db.select<ThreadRow>(LABEL_THREADS, [accountId, limit, offset, labelId]);
  return db.select<ThreadRow>(ALL_THREADS, [accountId, limit, offset]);
}

export async function getThreadsForCategory(
  accountId: string,
  category: string,
  limit = DEFAULT_PAGE_SIZE,
  offset = 0,
  on?: SqlHandle,
): Promise<ThreadRow[]> {
  const db = await dbOf(on);
  if (category === 'Primary') return db.select<ThreadRow>(PRIMARY_THREADS, [accountId, limit, offset]);
  return db.select<ThreadRow>(CATEGORY_THREADS, [accountId, limit, offset, category]);
}

export async function getThreadById(accountId: string, threadId: string, on?: SqlHandle): Promise<ThreadRow | null> {
  const rows = await (await dbOf(on)).select<ThreadRow>(
    pagedList('SELECT t.* FROM threads t WHERE t.account_id = $1 AND t.id = $2'),
    [accountId, threadId],
  );
  return rows[0] ?? null;
}

// Snooze, pin and mute are the user's local choices; a sync that stores the
// conversation again must not undo them.
function threadValues(thread: ThreadRecord): SqlValue[] {
  return [
    thread.id,
    thread.accountId,
    thread.subject,
    thread.snippet,
    thread.lastMessageAt,
    thread.messageCount,
    boolToInt(thread.isRead),
    boolToInt(thread.isStarred),
    boolToInt(thread.isImportant),
    boolToInt(thread.hasAttachments),
  ];
}

const THREAD_INSERT = `INSERT INTO threads (id, account_id, subject, snippet, last_message_at, message_count, is_read, is_starred,
       is_important, has_attachments)`;
const THREAD_CONFLICT = `ON CONFLICT (account_id, id) DO UPDATE SET
       subject = excluded.subject,
       snippet = excluded.snippet,
       last_message_at = excluded.last_message_at,
       message_count = excluded.message_count,
       is_read = excluded.is_read,
       is_starred = excluded.is_starred,
       is_important = excluded.is_important,
       has_attachments = excluded.has_attachments`;

export async function upsertThread(thread: ThreadRecord, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(`${THREAD_INSERT} VALUES ${valueRows(1, 10)} ${THREAD_CONFLICT}`, threadValues(thread));
}

// upsertThread for many rows, 500 a statement.
export async function upsertThreads(threads: readonly ThreadRecord[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < threads.length; i += 500) {
    const chunk = threads.slice(i, i + 500);
    await db.execute(`${THREAD_INSERT} VALUES ${valueRows(chunk.length, 10)} ${THREAD_CONFLICT}`, chunk.flatMap(threadValues));
  }
}

// Replaces the label set as one unit, so no reader sees a thread without its
// labels between the delete and the inserts.
export async function setThreadLabels(
  accountId: string,
  threadId: string,
  labelIds: readonly string[],
  on?: SqlHandle,
): Promise<void> {
  await atomically(on, async (tx) => {
    await tx.execute('DELETE FROM thread_labels WHERE account_id = $1 AND thread_id = $2', [accountId, threadId]);
    for (const labelId of labelIds) {
      await tx.execute('INSERT OR IGNORE INTO thread_labels (account_id, thread_id, label_id) VALUES ($1, $2, $3)', [
        accountId,
        threadId,
        labelId,
      ]);
    }
  });
}

// setThreadLabels for many threads: the old links of all of them go in one
// statement (deleteThreadLabelsOf), the new ones in another
// (insertThreadLabels); run both in one transaction.
export async function deleteThreadLabelsOf(accountId: string, threadIds: readonly string[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < threadIds.length; i += 500) {
    const chunk = threadIds.slice(i, i + 500);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    await db.execute(`DELETE FROM thread_labels WHERE account_id = $1 AND thread_id IN (${placeholders})`, [
      accountId,
      ...chunk,
    ]);
  }
}

export interface ThreadLabelLink {
  threadId: string;
  labelId: string;
}

export async function insertThreadLabels(accountId: string, links: readonly ThreadLabelLink[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < links.length; i += 500) {
    const chunk = links.slice(i, i + 500);
    await db.execute(
      `INSERT OR IGNORE INTO thread_labels (account_id, thread_id, label_id) VALUES ${valueRows(chunk.length, 3)}`,
      chunk.flatMap((l) => [accountId, l.threadId, l.labelId]),
    );
  }
}

export async function getThreadLabelIds(accountId: string, threadId: string, on?: SqlHandle): Promise<string[]> {
  const rows = await (await dbOf(on)).select<{ label_id: string }>(
    'SELECT label_id FROM thread_labels WHERE account_id = $1 AND thread_id = $2',
    [accountId, threadId],
  );
  return rows.map((r) => r.label_id);
}

// getThreadLabelIds for a page of threads at once: one statement per 500
// ids instead of one per thread. Every asked id has an entry.
export async function getLabelIdsOfThreads(
  accountId: string,
  threadIds: readonly string[],
  on?: SqlHandle,
): Promise<Map<string, string[]>> {
  const db = await dbOf(on);
  const out = new Map<string, string[]>(threadIds.map((id) => [id, []]));
  for (let i = 0; i < threadIds.length; i += 500) {
    const chunk = threadIds.slice(i, i + 500);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    const rows = await db.select<{ thread_id: string; label_id: string }>(
      `SELECT thread_id, label_id FROM thread_labels WHERE account_id = $1 AND thread_id IN (${placeholders})`,
      [accountId, ...chunk],
    );
    for (const row of rows) out.get(row.thread_id)?.push(row.label_id);
  }
  return out;
}

export async function countThreads(accountId: string, on?: SqlHandle): Promise<number> {
  const rows = await (await dbOf(on)).select<{ count: number }>(
    'SELECT COUNT(*) AS count FROM threads WHERE account_id = $1',
    [accountId],
  );
  return rows[0].count;
}

// The conversation's messages, a message stored in several folders counted
// once (by its Message-ID; a message without one by its own id).
export async function countThreadMessages(accountId: string, threadId: string, on?: SqlHandle): Promise<number> {
  const rows = await (await dbOf(on)).select<{ count: number }>(
    `SELECT COUNT(DISTINCT COALESCE(message_id_header, id)) AS count FROM messages
     WHERE account_id = $1 AND thread_id = $2`,
    [accountId, threadId],
  );
  return rows[0].count;
}

export async function countUnreadInboxThreads(on?: SqlHandle): Promise<number> {
  const rows = await (await dbOf(on)).select<{ count: number }>(
    `SELECT COUNT(*) AS count FROM threads t
     JOIN thread_labels tl ON tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX'
     WHERE t.is_read = 0`,
    [],
  );
  return rows[0].count;
}

export async function deleteThreadRow(accountId: string, threadId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM threads WHERE account_id = $1 AND id = $2', [accountId, threadId]);
}

// Many threads at once, 500 ids per statement.
export async function deleteThreadRows(accountId: string, threadIds: readonly string[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < threadIds.length; i += 500) {
    const chunk = threadIds.slice(i, i + 500);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    await db.execute(`DELETE FROM threads WHERE account_id = $1 AND id IN (${placeholders})`, [accountId, ...chunk]);
  }
}

// Which of these conversations are stored.
export async function getExistingThreadIds(
  accountId: string,
  threadIds: readonly string[],
  on?: SqlHandle,
): Promise<Set<string>> {
  const db = await dbOf(on);
  const found = new Set<string>();
  for (let i = 0; i < threadIds.length; i += 500) {
    const chunk = threadIds.slice(i, i + 500);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    const rows = await db.select<{ id: string }>(
      `SELECT id FROM threads WHERE account_id = $1 AND id IN (${placeholders})`,
      [accountId, ...chunk],
    );
    for (const row of rows) found.add(row.id);
  }
  return found;
}

// Of these conversations, the ones no message is left in.
export async function deleteEmptyThreads(accountId: string, threadIds: readonly string[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < threadIds.length; i += 500) {
    const chunk = threadIds.slice(i, i + 500);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    await db.execute(
      `DELETE FROM threads WHERE account_id = $1 AND id IN (${placeholders})
       AND NOT EXISTS (SELECT 1 FROM messages m WHERE m.account_id = $1 AND m.thread_id = threads.id)`,
      [accountId, ...chunk],
    );
  }
}

export async function deleteAllThreads(accountId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM threads WHERE account_id = $1', [accountId]);
}

async function setFlag(column: 'is_pinned' | 'is_muted', value: 0 | 1, accountId: string, threadId: string, on?: SqlHandle) {
  await (await dbOf(on)).execute(`UPDATE threads SET ${column} = $1 WHERE account_id = $2 AND id = $3`, [
    value,
    accountId,
    threadId,
  ]);
}

export const pinThread = (accountId: string, threadId: string, on?: SqlHandle) =>
  setFlag('is_pinned', 1, accountId, threadId, on);
export const unpinThread = (accountId: string, threadId: string, on?: SqlHandle) =>
  setFlag('is_pinned', 0, accountId, threadId, on);
export const muteThread = (accountId: string, threadId: string, on?: SqlHandle) =>
  setFlag('is_muted', 1, accountId, threadId, on);
export const unmuteThread = (accountId: string, threadId: string, on?: SqlHandle) =>
  setFlag('is_muted', 0, accountId, threadId, on);

export async function getMutedThreadIds(accountId: string, on?: SqlHandle): Promise<Set<string>> {
  const rows = await (await dbOf(on)).select<{ id: string }>(
    'SELECT id FROM threads WHERE account_id = $1 AND is_muted = 1',
    [accountId],
  );
  return new Set(rows.map((r) => r.id));
}
