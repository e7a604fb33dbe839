import type { Migration } from './migration';

export const migration014: Migration = {
  version: 14,
  description: 'IMAP/SMTP provider support',
  sql: `
ALTER TABLE accounts ADD COLUMN provider TEXT DEFAULT 'gmail_api';
ALTER TABLE accounts ADD COLUMN imap_host TEXT;
ALTER TABLE accounts ADD COLUMN imap_port INTEGER;
ALTER TABLE accounts ADD COLUMN imap_security TEXT;
ALTER TABLE accounts ADD COLUMN smtp_host TEXT;
ALTER TABLE accounts ADD COLUMN smtp_port INTEGER;
ALTER TABLE accounts ADD COLUMN smtp_security TEXT;
ALTER TABLE accounts ADD COLUMN auth_method TEXT DEFAULT 'oauth';
ALTER TABLE accounts ADD COLUMN imap_password TEXT;

ALTER TABLE messages ADD COLUMN message_id_header TEXT;
ALTER TABLE messages ADD COLUMN references_header TEXT;
ALTER TABLE messages ADD COLUMN in_reply_to_header TEXT;
ALTER TABLE messages ADD COLUMN imap_uid INTEGER;
ALTER TABLE messages ADD COLUMN imap_folder TEXT;

ALTER TABLE labels ADD COLUMN imap_folder_path TEXT;
ALTER TABLE labels ADD COLUMN imap_special_use TEXT;

ALTER TABLE attachments ADD COLUMN imap_part_id TEXT;

CREATE TABLE IF NOT EXISTS folder_sync_state (
  account_id TEXT NOT NULL,
  folder_path TEXT NOT NULL,
  uidvalidity INTEGER,
  last_uid INTEGER DEFAULT 0,
  modseq INTEGER,
  last_sync_at INTEGER,
  PRIMARY KEY (account_id, folder_path),
  FOREIGN KEY (account_id) REFERENCES accounts(id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS idx_messages_imap_uid ON messages(account_id, imap_folder, imap_uid);
CREATE INDEX IF NOT EXISTS idx_messages_message_id ON messages(message_id_header)
`,
};
