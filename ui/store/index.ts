// The local store's database core. Imports no React: views reach the
// database only through the store's data functions.
import { applyMigrations, type MigrationLog } from './migrate';
import { MIGRATIONS } from './migrations';
import { getDb, pageDbAccess, withTransaction } from './store';
import { boolToInt, buildDynamicUpdate, existsBy, selectFirstBy } from './utils';

export type { DbAccess, TransactionCallback } from './db';
export type { ColumnValue, DynamicUpdate } from './utils';
export type { ExecuteResult, SqlHandle, SqlValue } from './types';
export { splitSqlStatements } from './splitSql';
export { boolToInt, buildDynamicUpdate, existsBy, getDb, selectFirstBy, withTransaction };

// For code that loads the core on demand and reaches the operations by name.
export const db = { getDb, withTransaction, buildDynamicUpdate, selectFirstBy, existsBy, boolToInt } as const;

// The first database work of every page.
export function runMigrations(log?: MigrationLog): Promise<void> {
  return applyMigrations(pageDbAccess, MIGRATIONS, log);
}
