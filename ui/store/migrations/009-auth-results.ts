import type { Migration } from './migration';

export const migration009: Migration = {
  version: 9,
  description: 'Email authentication results',
  sql: `ALTER TABLE messages ADD COLUMN auth_results TEXT`,
};
