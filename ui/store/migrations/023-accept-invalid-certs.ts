import type { Migration } from './migration';

export const migration023: Migration = {
  version: 23,
  description: 'Accept self-signed certificates for IMAP/SMTP',
  sql: `ALTER TABLE accounts ADD COLUMN accept_invalid_certs INTEGER DEFAULT 0`,
};
