// Inbox categories of threads (thread_categories). A thread without a row
// counts as "Primary". A row the user chose (is_manual = 1) is changed only
// by the user: the automatic writers below either skip existing rows or
// change only automatic ones.
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { isInboxCategory, type InboxCategory } from './inboxCategory';

export { ALL_CATEGORIES, isInboxCategory, type InboxCategory } from './inboxCategory';

export interface ThreadCategoryState {
  category: string;
  isManual: boolean;
}

export interface CategorisedThread {
  id: string;
  subject: string;
  snippet: string;
  fromAddress: string;
}

export const CATEGORY_ID_GROUP = 100;

const INBOX = `EXISTS (SELECT 1 FROM thread_labels tl WHERE tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX')`;
const NEWEST_ADDRESS = `(SELECT m.from_address FROM messages m WHERE m.account_id = t.account_id AND m.thread_id = t.id
    ORDER BY m.date DESC, m.id DESC LIMIT 1)`;

export async function getThreadCategory(accountId: string, threadId: string, on?: SqlHandle): Promise<string | null> {
  const rows = await (await dbOf(on)).select<{ category: string }>(
    'SELECT category FROM thread_categories WHERE account_id = $1 AND thread_id = $2',
    [accountId, threadId],
  );
  return rows[0]?.category ?? null;
}

export async function getThreadCategoryWithManual(
  accountId: string,
  threadId: string,
  on?: SqlHandle,
): Promise<ThreadCategoryState | null> {
  const rows = await (await dbOf(on)).select<{ category: string; is_manual: number }>(
    'SELECT category, is_manual FROM thread_categories WHERE account_id = $1 AND thread_id = $2',
    [accountId, threadId],
  );
  return rows[0] ? { category: rows[0].category, isManual: rows[0].is_manual === 1 } : null;
}

export async function setThreadCategory(
  accountId: string,
  threadId: string,
  category: string,
  manual = false,
  on?: SqlHandle,
): Promise<void> {
  if (!isInboxCategory(category)) throw new Error(`setThreadCategory: unknown category ${category}`);
  await (await dbOf(on)).execute(
    `INSERT INTO thread_categories (account_id, thread_id, category, is_manual) VALUES ($1, $2, $3, $4)
     ON CONFLICT (account_id, thread_id) DO UPDATE SET category = excluded.category, is_manual = excluded.is_manual`,
    [accountId, threadId, category, manual ? 1 : 0],
  );
}

export async function setThreadCategoriesBatch(
  accountId: string,
  categories: ReadonlyMap<string, string>,
  on?: SqlHandle,
): Promise<void> {
  const db = await dbOf(on);
  for (const [threadId, category] of categories) {
    if (!isInboxCategory(category)) continue;
    await db.execute(
      `INSERT INTO thread_categories (account_id, thread_id, category, is_manual) VALUES ($1, $2, $3, 0)
       ON CONFLICT (account_id, thread_id) DO UPDATE SET category = excluded.category WHERE thread_categories.is_manual = 0`,
      [accountId, threadId, category],
    );
  }
}

export async function getCategoriesForThreads(
  accountId: string,
  threadIds: readonly string[],
  on?: SqlHandle,
): Promise<Map<string, string>> {
  const out = new Map<string, string>();
  if (threadIds.length === 0) return out;
  const db = await dbOf(on);
  for (let i = 0; i < threadIds.length; i += CATEGORY_ID_GROUP) {
    const group = threadIds.slice(i, i + CATEGORY_ID_GROUP);
    const list = group.map((_, k) => `$${k + 2}`).join(', ');
    const rows = await db.select<{ thread_id: string; category: string }>(
      `SELECT thread_id, category FROM thread_categories WHERE account_id = $1 AND thread_id IN (${list})`,
      [accountId, ...group],
    );
    for (const row of rows) out.set(row.thread_id, row.category);
  }
  return out;
}

// Walks the unread threads only (their own index), testing each one's inbox
// label and category; driven from the inbox label it would read every inbox
// thread's row for its flag.
export async function getCategoryUnreadCounts(accountId: string, on?: SqlHandle): Promise<Map<string, number>> {
  const rows = await (await dbOf(on)).select<{ category: string; count: number }>(
    `SELECT COALESCE(tc.category, 'Primary') AS category, COUNT(*) AS count
     FROM threads t INDEXED BY idx_threads_unread
     LEFT JOIN thread_categories tc INDEXED BY idx_thread_categories_thread ON tc.account_id = t.account_id AND tc.thread_id = t.id
     WHERE t.account_id = $1 AND t.is_read = 0 AND ${INBOX}
     GROUP BY COALESCE(tc.category, 'Primary')`,
    [accountId],
  );
  return new Map(rows.map((r) => [r.category, r.count]));
}

interface ThreadSummaryRow {
  id: string;
  subject: string | null;
  snippet: string | null;
  from_address: string | null;
}

const summary = (r: ThreadSummaryRow): CategorisedThread => ({
  id: r.id,
  subject: r.subject ?? '',
  snippet: r.snippet ?? '',
  fromAddress: r.from_address ?? '',
});

export async function getRecentRuleCategorizedThreadIds(
  accountId: string,
  limit = 20,
  on?: SqlHandle,
): Promise<CategorisedThread[]> {
  const rows = await (await dbOf(on)).select<ThreadSummaryRow>(
    `SELECT t.id, t.subject, t.snippet, ${NEWEST_ADDRESS} AS from_address
     FROM threads t JOIN thread_categories tc ON tc.account_id = t.account_id AND tc.thread_id = t.id
     WHERE t.account_id = $1 AND tc.is_manual = 0 AND ${INBOX}
     ORDER BY t.last_message_at DESC LIMIT $2`,
    [accountId, limit],
  );
  return rows.map(summary);
}

export async function getUncategorizedInboxThreadIds(
  accountId: string,
  limit = 20,
  on?: SqlHandle,
): Promise<CategorisedThread[]> {
  const rows = await (await dbOf(on)).select<ThreadSummaryRow>(
    `SELECT t.id, t.subject, t.snippet, ${NEWEST_ADDRESS} AS from_address
     FROM threads t
     WHERE t.account_id = $1 AND ${INBOX}
       AND NOT EXISTS (SELECT 1 FROM thread_categories tc WHERE tc.account_id = t.account_id AND tc.thread_id = t.id)
     ORDER BY t.last_message_at DESC LIMIT $2`,
    [accountId, limit],
  );
  return rows.map(summary);
}

// The rule categoriser, loaded on first use.
export async function categorizeByRules(
  labelIds: readonly string[],
  fromAddress: string | null,
  listUnsubscribe: string | null,
): Promise<InboxCategory> {
  const rules = await import('./ruleCategorizer');
  return rules.categorizeByRules({ labelIds, fromAddress, listUnsubscribe });
}
