import { existsSync, linkSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setTransport } from './invoke';
import { Database, rowsFromAnswer } from './sql';
import { Testhost } from './testhost';

const CONN = 'sqlite:tamsel.db';

describe('the SQL bridge through the test host', () => {
  let home: string;
  let host: Testhost;
  let restore: () => void;
  let db: Database;

  // The same handle as another page of the same process.
  const other = (page: number) => {
    const transport = host.asPage(page);
    return {
      execute: (query: string, values: unknown[] = []) =>
        transport.call('sql:execute', { db: CONN, query, values }),
      select: async (query: string, values: unknown[] = []) =>
        rowsFromAnswer(
          (await transport.call('sql:select', { db: CONN, query, values })) as {
            columns: string[];
            rows: unknown[][];
          },
        ),
    };
  };

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), 'orvalix-sql-'));
    host = new Testhost({ env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data') } });
    restore = setTransport(host);
    db = await Database.load(CONN);
  });
  afterAll(async () => {
    restore?.();
    await host?.close();
    rmSync(home, { recursive: true, force: true });
  });

  it('binds $k to the k-th value whatever the order and however often it appears', async () => {
    await db.execute('CREATE TABLE bind_order (a TEXT, b TEXT, c TEXT, d TEXT)');
    await db.execute('INSERT INTO bind_order (a, b, c, d) VALUES ($3, $2, $1, $2)', ['one', 'two', 'three']);
    const rows = await db.select('SELECT * FROM bind_order WHERE b = $2 OR c = $2', ['zzz', 'two']);
    expect(rows).toEqual([{ a: 'three', b: 'two', c: 'one', d: 'two' }]);
  });

  it('gives rows keyed by column name or alias in statement order', async () => {
    const rows = await db.select<Record<string, unknown>[]>(
      "SELECT 'x' AS zeta, 2 AS alpha, NULL AS middle, x'00ff10' AS bytes",
    );
    expect(rows).toEqual([{ zeta: 'x', alpha: 2, middle: null, bytes: [0, 255, 16] }]);
    expect(Object.keys(rows[0])).toEqual(['zeta', 'alpha', 'middle', 'bytes']);
  });

  it.each([
    { name: 'a 13-digit millisecond date', value: 1767225600123, stored: 'integer', back: 1767225600123 },
    { name: 'the largest exact integer', value: 9007199254740991, stored: 'integer', back: 9007199254740991 },
    { name: 'a negative integer', value: -42, stored: 'integer', back: -42 },
    { name: 'a fraction', value: 0.5, stored: 'real', back: 0.5 },
    { name: 'true', value: true, stored: 'integer', back: 1 },
    { name: 'a text of digits', value: '0123', stored: 'text', back: '0123' },
    { name: 'null', value: null, stored: 'null', back: null },
  ])('$name round-trips as $stored', async ({ value, stored, back }) => {
    const rows = await db.select('SELECT $1 AS v, typeof($1) AS t', [value]);
    expect(rows).toEqual([{ v: back, t: stored }]);
  });

  it('stores a millisecond date in a table and reads it back exactly', async () => {
    await db.execute('CREATE TABLE dated (id INTEGER PRIMARY KEY, at INTEGER NOT NULL)');
    const inserted = await db.execute('INSERT INTO dated (at) VALUES ($1)', [1767225600123]);
    expect(inserted).toEqual({ rowsAffected: 1, lastInsertId: 1 });
    await expect(db.select('SELECT at FROM dated WHERE at = $1', [1767225600123])).resolves.toEqual([
      { at: 1767225600123 },
    ]);
  });

  it('reports the rows a statement changed, and none for one that changed nothing', async () => {
    await db.execute('CREATE TABLE counted (v INTEGER)');
    await db.execute('INSERT INTO counted (v) VALUES (1), (2), (3)');
    await expect(db.execute('UPDATE counted SET v = v + 10 WHERE v < $1', [3])).resolves.toMatchObject({
      rowsAffected: 2,
    });
    await expect(db.execute('SELECT * FROM counted')).resolves.toMatchObject({ rowsAffected: 0 });
  });

  it('runs one handle’s statements in the order sent', async () => {
    await db.execute('CREATE TABLE sent (n INTEGER)');
    await Promise.all(Array.from({ length: 40 }, (_, n) => db.execute('INSERT INTO sent (n) VALUES ($1)', [n])));
    const rows = await db.select<{ n: number }[]>('SELECT n FROM sent ORDER BY rowid');
    expect(rows.map((r) => r.n)).toEqual(Array.from({ length: 40 }, (_, n) => n));
  });

  it('keeps a transaction on its own connection, apart from another page’s statements', async () => {
    await db.execute('CREATE TABLE tx (v TEXT)');
    const page2 = other(2);
    await db.execute('BEGIN TRANSACTION');
    await db.execute("INSERT INTO tx (v) VALUES ('inside')");
    // The other page sees only what is committed…
    await expect(page2.select('SELECT count(*) AS count FROM tx')).resolves.toEqual([{ count: 0 }]);
    // …and its write waits for the lock instead of joining the transaction.
    const outside = page2.execute("INSERT INTO tx (v) VALUES ('outside')");
    await expect(db.select('SELECT v FROM tx')).resolves.toEqual([{ v: 'inside' }]);
    await db.execute('ROLLBACK');
    await outside;
    await expect(db.select('SELECT v FROM tx')).resolves.toEqual([{ v: 'outside' }]);
  });

  it('rolls back and releases a closed page’s open transaction', async () => {
    await db.execute('CREATE TABLE left_open (v TEXT)');
    const page3 = other(3);
    await page3.execute('BEGIN');
    await page3.execute("INSERT INTO left_open (v) VALUES ('lost')");
    await host.asPage(3).call('testhost:close_page', {});
    const started = Date.now();
    await db.execute("INSERT INTO left_open (v) VALUES ('kept')");
    expect(Date.now() - started).toBeLessThan(4000);
    await expect(db.select('SELECT v FROM left_open')).resolves.toEqual([{ v: 'kept' }]);
  });

  it.each([
    {
      name: 'a second statement',
      query: "CREATE TABLE two_a (x); CREATE TABLE two_b (x)",
      error: /^only one statement per call/,
    },
    { name: 'ATTACH', query: "ATTACH DATABASE 'other.db' AS other", error: 'too many attached databases - max 0' },
    { name: 'a named parameter', query: 'SELECT :name', error: /^unsupported parameter name :name/ },
    { name: 'a parameter without a value', query: 'SELECT $1, $2', error: 'no value for parameter $2: 1 value given' },
    { name: 'extension loading', query: "SELECT load_extension('x')", error: 'not authorized' },
  ])('refuses $name', async ({ query, error }) => {
    const refused = db.execute(query, [1]);
    if (typeof error === 'string') await expect(refused).rejects.toBe(error);
    else await expect(refused).rejects.toMatch(error);
  });

  it('runs nothing of a two-statement text', async () => {
    await expect(db.execute("CREATE TABLE two_a (x); CREATE TABLE two_b (x)")).rejects.toMatch(/one statement/);
    await expect(db.select("SELECT name FROM sqlite_master WHERE name LIKE 'two_%'")).resolves.toEqual([]);
  });

  it('accepts a statement followed only by blanks, semicolons and comments', async () => {
    await expect(db.select('SELECT 1 AS one; ; -- done\n /* really */ ')).resolves.toEqual([{ one: 1 }]);
  });

  it.each([
    {
      name: 'a duplicate column',
      setup: 'CREATE TABLE dup (x TEXT)',
      query: 'ALTER TABLE dup ADD COLUMN x TEXT',
      error: 'duplicate column name: x',
    },
    {
      name: 'a unique violation',
      setup: 'CREATE TABLE uniq (a TEXT UNIQUE)',
      query: "INSERT INTO uniq (a) VALUES ('same'), ('same')",
      error: 'UNIQUE constraint failed: uniq.a',
    },
    {
      name: 'a missing parent (foreign keys are on)',
      setup: 'CREATE TABLE parent (id INTEGER PRIMARY KEY); CREATE TABLE child (p INTEGER REFERENCES parent(id))',
      query: 'INSERT INTO child (p) VALUES (7)',
      error: 'FOREIGN KEY constraint failed',
    },
  ])('passes SQLite’s own text for $name to the page', async ({ setup, query, error }) => {
    for (const statement of setup.split('; ')) await db.execute(statement);
    await expect(db.execute(query)).rejects.toBe(error);
  });

  it.each(['sqlite:../outside.db', 'sqlite:/tmp/outside.db', 'sqlite:', 'postgres://x'])(
    'refuses to load %s',
    async (conn) => {
      await expect(Database.load(conn)).rejects.toMatch(/data folder|connection string/);
    },
  );

  it.each(['sqlite:fs-scope.json', 'sqlite:.fs-scope.json.tmp'])(
    'refuses the name the record of picked folders once had: %s',
    async (conn) => {
      await expect(Database.load(conn)).rejects.toBe(`forbidden path: ${conn}`);
      expect(existsSync(join(home, 'data', 'com.orvalix.orvalix', 'fs-scope.json'))).toBe(false);
    },
  );

  it('opens no database that has a second name elsewhere', async () => {
    const outside = join(home, 'outside.db');
    writeFileSync(outside, '');
    const inside = join(home, 'data', 'com.orvalix.orvalix', 'twin.db');
    linkSync(outside, inside);
    await expect(Database.load('sqlite:twin.db')).rejects.toBe(`forbidden path: ${inside}`);
    expect(readFileSync(outside, 'utf8')).toBe('');
  });

  it('answers a statement on a handle the page never loaded', async () => {
    await expect(Database.get('sqlite:never.db').select('SELECT 1')).rejects.toBe(
      'database sqlite:never.db not loaded',
    );
  });
});
