import type { Migration } from './migration';

export const migration010: Migration = {
  version: 10,
  description: 'Mute thread support',
  sql: `
ALTER TABLE threads ADD COLUMN is_muted INTEGER DEFAULT 0;
CREATE INDEX idx_threads_muted ON threads(account_id, is_muted)
`,
};
