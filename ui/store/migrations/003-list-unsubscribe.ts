import type { Migration } from './migration';

export const migration003: Migration = {
  version: 3,
  description: 'Add List-Unsubscribe header storage',
  sql: `ALTER TABLE messages ADD COLUMN list_unsubscribe TEXT`,
};
