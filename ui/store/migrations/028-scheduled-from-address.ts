import type { Migration } from './migration';

// A scheduled message keeps the From address the composer had chosen (an
// alias of the account), so the job sends it from that address rather than
// the account's own.
export const migration028: Migration = {
  version: 28,
  description: 'Scheduled messages keep their From address',
  sql: `
ALTER TABLE scheduled_emails ADD COLUMN from_email TEXT
`,
};
