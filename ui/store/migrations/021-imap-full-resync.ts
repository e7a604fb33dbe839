import type { Migration } from './migration';

export const migration021: Migration = {
  version: 21,
  description: 'Force IMAP full resync for corrected attachment part IDs',
  sql: `
UPDATE accounts SET history_id = NULL WHERE provider = 'imap';
DELETE FROM folder_sync_state WHERE account_id IN (SELECT id FROM accounts WHERE provider = 'imap');
DELETE FROM attachments WHERE account_id IN (SELECT id FROM accounts WHERE provider = 'imap')
`,
};
