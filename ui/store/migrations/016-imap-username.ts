import type { Migration } from './migration';

export const migration016: Migration = {
  version: 16,
  description: 'Optional IMAP/SMTP username override',
  sql: `ALTER TABLE accounts ADD COLUMN imap_username TEXT`,
};
