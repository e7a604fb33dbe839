import { readFileSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';
import { SCHEMA_COLUMNS } from './schema';
import { describeSchema, tableNames } from './testing/describeSchema';
import { migratedAccess, useStoreHost } from './testing/host';
import type { SqlHandle } from './types';

useStoreHost();

let db: SqlHandle;
beforeAll(async () => {
  db = await (await migratedAccess()).getDb();
});

describe('the schema after the last migration', () => {
  // The golden file is the reviewed schema; a change to it is a change to
  // the schema that every reader of the database depends on.
  it('matches the golden schema', async () => {
    const golden = readFileSync(new URL('./testing/schema.golden.txt', import.meta.url), 'utf8').trimEnd().split('\n');
    expect(await describeSchema(db)).toEqual(golden);
  });

  it('has 39 tables, and the column lists of the code are the database’s own', async () => {
    const tables = await tableNames(db);
    expect(tables).toHaveLength(39);
    const actual: Record<string, string[]> = {};
    for (const t of tables) {
      const columns = await db.select<{ name: string }>('SELECT name FROM pragma_table_info($1) ORDER BY cid', [t]);
      actual[t] = columns.map((c) => c.name);
    }
    expect(actual).toEqual(SCHEMA_COLUMNS);
  });

  it.each([
    { name: 'a job type', sql: "INSERT INTO backup_jobs (id, account_id, job_type, status) VALUES ('j2', 'a', 'partial', 'pending')" },
    { name: 'a job status', sql: "INSERT INTO backup_jobs (id, account_id, job_type, status) VALUES ('j2', 'a', 'full', 'done')" },
    { name: 'a destination type', sql: "INSERT INTO backup_destinations (id, name, type) VALUES ('d2', 'x', 'ftp')" },
  ])('refuses $name outside its CHECK list', async ({ sql }) => {
    await expect(db.execute(sql, [])).rejects.toMatch(/CHECK constraint failed/);
  });

  it('accepts every value of the CHECK lists', async () => {
    await db.execute("INSERT INTO accounts (id, email) VALUES ('a', 'a@example.org')", []);
    for (const type of ['local', 's3', 'r2']) {
      await db.execute('INSERT INTO backup_destinations (id, name, type) VALUES ($1, $1, $1)', [type]);
    }
    const statuses = ['pending', 'running', 'completed', 'failed', 'cancelled', 'interrupted'];
    for (const [i, status] of statuses.entries()) {
      const jobType = i % 2 ? 'full' : 'incremental';
      await db.execute('INSERT INTO backup_jobs (id, account_id, job_type, status) VALUES ($1, $2, $3, $4)', [`j-${status}`, 'a', jobType, status]);
    }
  });

  it.each([
    { name: 'a message without its thread', sql: "INSERT INTO messages (id, account_id, thread_id, date) VALUES ('m', 'a', 'nothread', 1)" },
    { name: 'a label of a missing account', sql: "INSERT INTO labels (id, account_id, name, type) VALUES ('L', 'noaccount', 'x', 'user')" },
  ])('refuses $name by the foreign key', async ({ sql }) => {
    await expect(db.execute(sql, [])).rejects.toMatch(/FOREIGN KEY constraint failed/);
  });

  it.each([
    { table: 'send_as_aliases', columns: 'id, account_id, email', values: ['x1', 'a', 'me@example.org'], again: ['x2', 'a', 'me@example.org'] },
    { table: 'bundle_rules', columns: 'id, account_id, category', values: ['b1', 'a', 'Promotions'], again: ['b2', 'a', 'Promotions'] },
    {
      table: 'unsubscribe_actions',
      columns: 'id, account_id, thread_id, from_address, method, unsubscribe_url',
      values: ['u1', 'a', 't', 'news@example.org', 'http', 'https://x'],
      again: ['u2', 'a', 't2', 'news@example.org', 'mailto', 'mailto:x'],
    },
  ])('keeps one $table row per unique key', async ({ table, columns, values, again }) => {
    const params = values.map((_, i) => `$${i + 1}`).join(', ');
    await db.execute(`INSERT OR IGNORE INTO accounts (id, email) VALUES ('a', 'a@example.org')`, []);
    await db.execute(`INSERT INTO ${table} (${columns}) VALUES (${params})`, values);
    await expect(db.execute(`INSERT INTO ${table} (${columns}) VALUES (${params})`, again)).rejects.toMatch(/UNIQUE constraint failed/);
  });
});
