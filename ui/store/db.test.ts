import { describe, expect, it } from 'vitest';
import { createDbAccess } from './db';
import { freshAccess, freshDbName, openConnection, useStoreHost } from './testing/host';
import type { OpenConnection, SqlHandle } from './types';
import { existsBy, selectFirstBy } from './utils';

useStoreHost();

// Wraps the opening so a test sees every statement the core sends.
function recording(open: OpenConnection = openConnection) {
  const sent: string[] = [];
  let loads = 0;
  const wrapped: OpenConnection = async (connection) => {
    loads += 1;
    const conn = await open(connection);
    return {
      execute: (q, v) => (sent.push(q), conn.execute(q, v)),
      select: (q, v) => (sent.push(q), conn.select(q, v)),
    };
  };
  return { open: wrapped, sent, loads: () => loads };
}

async function withTable(access = freshAccess()) {
  const db = await access.getDb();
  await db.execute('CREATE TABLE t (x TEXT)', []);
  const rows = async () => (await db.select<{ x: string }>('SELECT x FROM t ORDER BY rowid', [])).map((r) => r.x);
  return { access, db, rows };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 5));

describe('getDb', () => {
  it('shares one opening between callers that ask before it completes', async () => {
    const rec = recording();
    const access = createDbAccess(rec.open, freshDbName());
    const [a, b] = await Promise.all([access.getDb(), access.getDb()]);
    expect(a).toBe(b);
    expect(await access.getDb()).toBe(a);
    expect(rec.loads()).toBe(1);
  });

  it('passes an opening failure to every waiting caller, caches nothing and tries again', async () => {
    let attempts = 0;
    const open: OpenConnection = (connection) => {
      attempts += 1;
      return attempts === 1 ? Promise.reject('unable to open database file') : openConnection(connection);
    };
    const access = createDbAccess(open, freshDbName());
    const results = await Promise.allSettled([access.getDb(), access.getDb()]);
    expect(results.map((r) => r.status === 'rejected' && r.reason)).toEqual([
      'unable to open database file',
      'unable to open database file',
    ]);
    const db = await access.getDb();
    await expect(db.select('SELECT 1 AS one', [])).resolves.toEqual([{ one: 1 }]);
    expect(attempts).toBe(2);
  });

  it('binds $k to the k-th value wherever and however often it appears', async () => {
    const db = await freshAccess().getDb();
    await expect(db.select('SELECT $2 AS a, $1 AS b, $2 AS c', ['x', 'y'])).resolves.toEqual([{ a: 'y', b: 'x', c: 'y' }]);
  });
});

describe('withTransaction', () => {
  it('runs queued transactions one after another in call order; a failed one does not stop the next', async () => {
    const { access, rows } = await withTable();
    const events: string[] = [];
    const step = (name: string, fail = false) => async (tx: SqlHandle) => {
      events.push(`${name} start`);
      await tx.execute('INSERT INTO t (x) VALUES ($1)', [name]);
      await tick();
      events.push(`${name} end`);
      if (fail) throw new Error(`${name} failed`);
    };
    const results = await Promise.allSettled([
      access.withTransaction(step('one')),
      access.withTransaction(step('two', true)),
      access.withTransaction(step('three')),
    ]);
    expect(results.map((r) => (r.status === 'rejected' ? (r.reason as Error).message : 'ok'))).toEqual([
      'ok',
      'two failed',
      'ok',
    ]);
    expect(events).toEqual(['one start', 'one end', 'two start', 'two end', 'three start', 'three end']);
    expect(await rows()).toEqual(['one', 'three']);
  });

  // A change another task makes during a batch must not be rolled back with it.
  it('holds plain statements of the page handle until the transaction ends, outside it', async () => {
    const { access, db, rows } = await withTable();
    const order: string[] = [];
    let plain: Promise<unknown> | null = null;
    const batch = access.withTransaction(async (tx) => {
      await tx.execute('INSERT INTO t (x) VALUES ($1)', ['batch']);
      plain = db.execute('INSERT INTO t (x) VALUES ($1)', ['user']).then(() => order.push('user written'));
      await tick();
      order.push('batch failing');
      throw new Error('sync batch failed');
    });
    await expect(batch).rejects.toThrow('sync batch failed');
    await plain;
    expect(order).toEqual(['batch failing', 'user written']);
    expect(await rows()).toEqual(['user']);
  });

  it('refuses a nested transaction at once instead of waiting for itself', async () => {
    const { access, rows } = await withTable();
    await access.withTransaction(async (tx) => {
      await expect(access.withTransaction(async () => {}, tx)).rejects.toThrow(
        'withTransaction: transactions do not nest',
      );
      await tx.execute('INSERT INTO t (x) VALUES ($1)', ['outer']);
    });
    expect(await rows()).toEqual(['outer']);
  });

  it('refuses statements through a transaction handle after its transaction ended', async () => {
    const { access, rows } = await withTable();
    let kept: SqlHandle | null = null;
    await access.withTransaction((tx) => {
      kept = tx;
    });
    await expect(kept!.execute('INSERT INTO t (x) VALUES ($1)', ['late'])).rejects.toThrow(
      'withTransaction: the transaction has already ended',
    );
    expect(await rows()).toEqual([]);
  });

  it('passes a failed BEGIN on without a ROLLBACK and lets the next transaction run', async () => {
    const rec = recording();
    const { access, rows } = await withTable(createDbAccess(rec.open, freshDbName()));
    await expect(access.transact('BEGIN BOGUS', async () => {})).rejects.toMatch(/syntax error/);
    await access.withTransaction((tx) => tx.execute('INSERT INTO t (x) VALUES ($1)', ['next']));
    expect(rec.sent.filter((q) => /^(BEGIN|COMMIT|ROLLBACK)/.test(q))).toEqual([
      'BEGIN BOGUS',
      'BEGIN TRANSACTION',
      'COMMIT',
    ]);
    expect(await rows()).toEqual(['next']);
  });

  it('rolls back and fails with the error of a failing COMMIT', async () => {
    const access = freshAccess();
    const db = await access.getDb();
    await db.execute('CREATE TABLE parent (id TEXT PRIMARY KEY)', []);
    await db.execute(
      'CREATE TABLE child (parent_id TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)',
      [],
    );
    await expect(
      access.withTransaction((tx) => tx.execute('INSERT INTO child (parent_id) VALUES ($1)', ['missing'])),
    ).rejects.toMatch(/FOREIGN KEY constraint failed/);
    await expect(db.select('SELECT COUNT(*) AS count FROM child', [])).resolves.toEqual([{ count: 0 }]);
    // The connection is out of the transaction again.
    await expect(access.withTransaction(async () => {})).resolves.toBeUndefined();
  });
});

describe('selectFirstBy and existsBy', () => {
  it.each([
    { query: 'SELECT 1 AS count WHERE 0', exists: false, first: null },
    { query: 'SELECT 0 AS count', exists: false, first: { count: 0 } },
    { query: 'SELECT 3 AS count UNION ALL SELECT 5', exists: true, first: { count: 3 } },
    { query: "SELECT '3' AS count", exists: false, first: { count: '3' } },
    { query: 'SELECT 3 AS total', exists: false, first: { total: 3 } },
  ])('$query', async ({ query, exists, first }) => {
    const db = await freshAccess().getDb();
    expect(await selectFirstBy(query, [], db)).toEqual(first);
    expect(await existsBy(query, [], db)).toBe(exists);
  });
});
