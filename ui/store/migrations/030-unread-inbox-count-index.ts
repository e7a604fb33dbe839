import type { Migration } from './migration';

// The split inbox's tabs count the unread inbox threads of each category.
// Walking the account's inbox label to test each thread's flag read every
// inbox thread (~90 ms at 100,000 messages); the unread threads alone are a
// fraction of them, and this index lists just those, so the count tests
// only their label and category entries. The flag is in the index too, so
// the walk reads no thread row.
export const migration030: Migration = {
  version: 30,
  description: 'Index of the unread threads for the inbox category counts',
  sql: `
CREATE INDEX IF NOT EXISTS idx_threads_unread ON threads(account_id, id, is_read) WHERE is_read = 0
`,
};
