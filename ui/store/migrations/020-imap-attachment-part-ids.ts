import type { Migration } from './migration';

export const migration020: Migration = {
  version: 20,
  description: 'Fix IMAP attachment part IDs and trigger resync',
  sql: `
DELETE FROM attachments WHERE account_id IN (SELECT id FROM accounts WHERE provider = 'imap');
DELETE FROM folder_sync_state WHERE account_id IN (SELECT id FROM accounts WHERE provider = 'imap')
`,
};
