// Gives every inbox thread of an account that has no category yet the rule
// categoriser's answer: the only way IMAP threads get categories. One read
// per batch brings each thread's labels and its newest message's sender and
// List-Unsubscribe header (never the bodies), one write stores the batch.
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { valueRows } from '../store/utils';

export const BACKFILL_BATCH = 50;

interface BackfillRow {
  id: string;
  label_ids: string;
  from_address: string | null;
  list_unsubscribe: string | null;
  last_message_at: number | null;
}

// Newest threads first, then those without a date; a thread whose messages
// are not stored is decided by its labels alone. $3 is the date of the last
// batch's oldest thread: each read starts there on idx_threads_date instead
// of walking past every thread already categorised, so the whole pass stays
// linear in the number of threads.
// Each part is its own walk of idx_threads_date; a shared CTE would be
// materialised whole for every batch. Left to itself the planner reads the
// undated part through the primary key, which is every thread of the
// account for each batch.
const WANTED = `t.account_id = $1
    AND EXISTS (SELECT 1 FROM thread_labels tl WHERE tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX')
    AND NOT EXISTS (SELECT 1 FROM thread_categories tc WHERE tc.account_id = t.account_id AND tc.thread_id = t.id)`;
const UNCATEGORISED = `WITH batch AS (
  SELECT * FROM (SELECT 0 AS part, t.id, t.account_id, t.last_message_at FROM threads t
    WHERE ${WANTED} AND t.last_message_at <= $3 ORDER BY t.last_message_at DESC, t.id DESC LIMIT $2)
  UNION ALL
  SELECT * FROM (SELECT 1 AS part, t.id, t.account_id, t.last_message_at FROM threads t INDEXED BY idx_threads_date
    WHERE ${WANTED} AND t.last_message_at IS NULL ORDER BY t.id DESC LIMIT $2)
  ORDER BY part, last_message_at DESC, id DESC LIMIT $2)
SELECT b.id, b.last_message_at,
  (SELECT json_group_array(label_id) FROM (SELECT label_id FROM thread_labels
     WHERE account_id = b.account_id AND thread_id = b.id ORDER BY rowid)) AS label_ids,
  n.from_address, n.list_unsubscribe
FROM batch b LEFT JOIN messages n ON n.rowid = (SELECT m.rowid FROM messages m
  WHERE m.account_id = b.account_id AND m.thread_id = b.id ORDER BY m.date DESC, m.id DESC LIMIT 1)
ORDER BY b.part, b.last_message_at DESC, b.id DESC`;

function parseLabels(text: string): string[] {
  const value: unknown = JSON.parse(text);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

// Resolves with the number of threads categorised; a database failure
// rejects, and what was written stays for the next page life to build on.
export async function backfillUncategorizedThreads(
  accountId: string,
  batchSize = BACKFILL_BATCH,
  on?: SqlHandle,
): Promise<number> {
  if (!Number.isInteger(batchSize) || batchSize < 1) throw new Error(`backfillUncategorizedThreads: bad batch size ${batchSize}`);
  const { categorizeByRules } = await import('./ruleCategorizer');
  const db = await dbOf(on);
  let total = 0;
  let from = Number.MAX_SAFE_INTEGER;
  for (;;) {
    const rows = await db.select<BackfillRow>(UNCATEGORISED, [accountId, batchSize, from]);
    if (rows.length > 0) {
      const values = rows.flatMap((r) => [
        accountId,
        r.id,
        categorizeByRules({
          labelIds: parseLabels(r.label_ids),
          fromAddress: r.from_address ?? null,
          listUnsubscribe: r.list_unsubscribe ?? null,
        }),
      ]);
      // A category the user chose meanwhile is kept.
      await db.execute(
        `INSERT INTO thread_categories (account_id, thread_id, category) VALUES ${valueRows(rows.length, 3)}
         ON CONFLICT (account_id, thread_id) DO NOTHING`,
        values,
      );
      total += rows.length;
      const dated = rows.filter((r) => r.last_message_at !== null);
      if (dated.length > 0) from = dated[dated.length - 1].last_message_at!;
    }
    if (rows.length < batchSize) return total;
  }
}
