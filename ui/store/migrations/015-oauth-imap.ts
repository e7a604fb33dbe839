import type { Migration } from './migration';

export const migration015: Migration = {
  version: 15,
  description: 'OAuth2 provider support for IMAP/SMTP',
  sql: `
ALTER TABLE accounts ADD COLUMN oauth_provider TEXT;
ALTER TABLE accounts ADD COLUMN oauth_client_id TEXT;
ALTER TABLE accounts ADD COLUMN oauth_client_secret TEXT
`,
};
