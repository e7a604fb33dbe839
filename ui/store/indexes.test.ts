// Each index is there for a query; the plan shows it is used and that no
// temporary B-tree sorts the rows.
import { beforeAll, describe, expect, it } from 'vitest';
import { migratedAccess, useStoreHost } from './testing/host';
import type { SqlHandle } from './types';

useStoreHost();

let db: SqlHandle;
beforeAll(async () => {
  db = await (await migratedAccess()).getDb();
});

const plan = async (sql: string, values: (string | number)[]) =>
  (await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${sql}`, values)).map((r) => r.detail).join('\n');

describe('query plans', () => {
  it.each([
    {
      purpose: 'the thread list, pinned first then newest',
      sql: 'SELECT id FROM threads WHERE account_id = $1 ORDER BY is_pinned DESC, last_message_at DESC LIMIT 50',
      index: 'idx_threads_pinned',
    },
    {
      purpose: 'the messages of a thread, oldest first',
      sql: 'SELECT id FROM messages WHERE account_id = $1 AND thread_id = $2 ORDER BY date ASC',
      index: 'idx_messages_thread',
    },
    {
      purpose: 'a message by its IMAP folder and UID',
      sql: 'SELECT id FROM messages WHERE account_id = $1 AND imap_folder = $2 AND imap_uid = $3',
      index: 'idx_messages_imap_uid',
    },
    {
      purpose: 'due snoozed threads',
      sql: 'SELECT id FROM threads WHERE is_snoozed = 1 AND snooze_until <= $1',
      index: 'idx_threads_snoozed',
    },
    {
      purpose: 'the offline queue in retry order',
      sql: "SELECT id FROM pending_operations WHERE status = 'pending' AND (next_retry_at IS NULL OR next_retry_at <= $1)",
      index: 'idx_pending_ops_status',
    },
    {
      purpose: 'due scheduled sends',
      sql: "SELECT id FROM scheduled_emails WHERE status = 'pending' AND scheduled_at <= $1 ORDER BY scheduled_at",
      index: 'idx_scheduled_status',
    },
    {
      purpose: 'messages of a sender',
      sql: 'SELECT id FROM messages WHERE from_address = $1',
      index: 'idx_messages_from',
    },
  ])('$purpose uses $index', async ({ sql, index }) => {
    const text = await plan(sql, ['a', 'b', 3].slice(0, (sql.match(/\$\d/g) ?? []).length));
    expect(text).toContain(index);
    expect(text).not.toContain('TEMP B-TREE');
  });
});

// A sparse thread list tests many threads per page; each of these lookups
// runs once per tested thread or listed row and must not read a table row.
describe('thread-list lookups', () => {
  it.each([
    {
      purpose: 'walking the list order for a label',
      sql: `SELECT t.id FROM threads t WHERE t.account_id = $1
        AND EXISTS (SELECT 1 FROM thread_labels tl WHERE tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = $2)
        ORDER BY t.is_pinned DESC, t.last_message_at DESC LIMIT 50`,
      index: 'idx_threads_pinned',
    },
    {
      purpose: "a thread's newest sender",
      sql: `SELECT from_name, from_address FROM messages WHERE account_id = $1 AND thread_id = $2
        ORDER BY date DESC, from_name DESC, from_address DESC LIMIT 1`,
      index: 'idx_messages_thread',
    },
    {
      purpose: "a thread's category",
      sql: 'SELECT category FROM thread_categories INDEXED BY idx_thread_categories_thread WHERE account_id = $1 AND thread_id = $2',
      index: 'idx_thread_categories_thread',
    },
  ])('$purpose reads only $index', async ({ sql, index }) => {
    const text = await plan(sql, ['a', 'b']);
    expect(text).toContain(`COVERING INDEX ${index}`);
    expect(text).not.toContain('TEMP B-TREE');
  });
});
