// Brings the database up to the newest schema at the start of every page,
// before anything else of the page reads it.
import { errorText } from '../shell/invoke';
import type { DbAccess } from './db';
import type { Migration } from './migrations';
import { splitSqlStatements } from './splitSql';
import type { SqlHandle } from './types';
import { existsBy } from './utils';

export interface MigrationLog {
  info(text: string): void;
  warn(text: string): void;
}

const REPAIR_MARKER = 'imap_attachment_repair_v1';

// A migration that only adds a column meets the column already there when an
// earlier, interrupted build of the schema added it; that is not a failure.
const isDuplicateColumn = (reason: unknown) => errorText(reason).includes('duplicate column');

async function appliedVersions(db: SqlHandle): Promise<Set<number>> {
  const rows = await db.select<{ version: number }>('SELECT version FROM _migrations ORDER BY version', []);
  return new Set(rows.map((row) => row.version));
}

// Version 18 was once recorded on databases that never got its tables; it
// only creates with IF NOT EXISTS, so running it again is safe.
async function repairVersion18(db: SqlHandle, applied: Set<number>, log: MigrationLog): Promise<void> {
  if (!applied.has(18)) return;
  const tasks = await db.select("SELECT name FROM sqlite_master WHERE type='table' AND name=$1", ['tasks']);
  if (tasks.length > 0) return;
  log.warn('Migration v18 marked applied but tasks table missing — re-running');
  await db.execute('DELETE FROM _migrations WHERE version = $1', [18]);
  applied.delete(18);
}

async function applyOne(access: DbAccess, migration: Migration, log: MigrationLog): Promise<void> {
  log.info(`Running migration v${migration.version}: ${migration.description}`);
  const statements = splitSqlStatements(migration.sql);
  // BEGIN IMMEDIATE takes the write lock first, so the check below sees what
  // another window committed and nothing can commit between check and work.
  await access.transact('BEGIN IMMEDIATE', async (tx) => {
    const done = await tx.select('SELECT version FROM _migrations WHERE version = $1', [migration.version]);
    if (done.length > 0) return;
    for (const statement of statements) {
      try {
        await tx.execute(statement, []);
      } catch (reason) {
        if (!isDuplicateColumn(reason)) throw reason;
        log.warn(`Skipping duplicate column in v${migration.version}: ${errorText(reason)}`);
      }
    }
    await tx.execute('INSERT OR IGNORE INTO _migrations (version, description) VALUES ($1, $2)', [
      migration.version,
      migration.description,
    ]);
  });
}

// IMAP attachments were once stored with wrong part ids. Not in a
// transaction: if a statement fails the marker stays unwritten and the next
// start does it all again, which is harmless.
async function repairImapAttachments(db: SqlHandle, log: MigrationLog): Promise<void> {
  const marker = await db.select('SELECT value FROM settings WHERE key = $1', [REPAIR_MARKER]);
  if (marker.length > 0) return;
  if (await existsBy('SELECT COUNT(*) AS count FROM accounts WHERE provider = $1', ['imap'], db)) {
    log.info('[repair] Forcing IMAP attachment resync with corrected part IDs...');
    await db.execute('DELETE FROM attachments WHERE account_id IN (SELECT id FROM accounts WHERE provider = $1)', [
      'imap',
    ]);
    await db.execute(
      'DELETE FROM folder_sync_state WHERE account_id IN (SELECT id FROM accounts WHERE provider = $1)',
      ['imap'],
    );
    await db.execute('UPDATE accounts SET history_id = NULL WHERE provider = $1', ['imap']);
  }
  await db.execute('INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2', [
    REPAIR_MARKER,
    '1',
  ]);
}

// Applies every migration of the list that the database lacks, in order, then
// settles the one-time repair. Fails with the first statement error other than
// a duplicate column; that migration leaves nothing behind and the later ones
// are not tried.
export async function applyMigrations(
  access: DbAccess,
  migrations: readonly Migration[],
  log: MigrationLog = console,
  { repair = true }: { repair?: boolean } = {},
): Promise<void> {
  const db = await access.getDb();
  await db.execute(
    'CREATE TABLE IF NOT EXISTS _migrations (version INTEGER PRIMARY KEY, description TEXT, applied_at INTEGER DEFAULT (unixepoch()))',
    [],
  );
  const applied = await appliedVersions(db);
  await repairVersion18(db, applied, log);
  for (const migration of [...migrations].sort((a, b) => a.version - b.version)) {
    if (!applied.has(migration.version)) await applyOne(access, migration, log);
  }
  log.info('All migrations applied.');
  // Reads columns of migration 14; off only for tests that stop short of the end.
  if (repair) await repairImapAttachments(db, log);
}
