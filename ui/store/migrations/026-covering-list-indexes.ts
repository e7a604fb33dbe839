import type { Migration } from './migration';

// A sparse list (a user label, a category, unread) walks many threads in
// list order before it has a page, and each step read the thread's row only
// to learn its id: the list index now carries the id. The newest sender of
// each listed thread comes from the thread index alone, and a category test
// from its own index, so neither reads a table row.
export const migration026: Migration = {
  version: 26,
  description: 'Covering indexes for the thread lists and their senders',
  sql: `
DROP INDEX IF EXISTS idx_threads_pinned;
CREATE INDEX idx_threads_pinned ON threads(account_id, is_pinned DESC, last_message_at DESC, id);
DROP INDEX IF EXISTS idx_messages_thread;
CREATE INDEX idx_messages_thread ON messages(account_id, thread_id, date ASC, from_name, from_address);
CREATE INDEX IF NOT EXISTS idx_thread_categories_thread ON thread_categories(account_id, thread_id, category)
`,
};
