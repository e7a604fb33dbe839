import type { Migration } from './migration';

export const migration013: Migration = {
  version: 13,
  description: 'Contact notes',
  sql: `ALTER TABLE contacts ADD COLUMN notes TEXT`,
};
