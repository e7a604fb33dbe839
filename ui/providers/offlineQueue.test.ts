import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { insertImapAccount } from '../store/accounts';
import type { DbAccess } from '../store/db';
import { migratedAccess, useStoreHost } from '../store/testing/host';
import type { SqlHandle } from '../store/types';
import { useClockForTests } from './clock';
import {
  clearFailedOperations,
  compactQueue,
  deleteOperation,
  enqueuePendingOperation,
  getFailedOpsCount,
  getPendingOperations,
  getPendingOpsCount,
  countPendingOpsByResource,
  getPendingOpsForResource,
  incrementRetry,
  resetExecutingOperations,
  retryFailedOperations,
  updateOperationStatus,
  type PendingOperationRow,
  type PendingOperationType,
} from './offlineQueue';
import { ManualClock } from './testing/manualClock';

useStoreHost();

let access: DbAccess;
let db: SqlHandle;
let clock: ManualClock;
let restoreClock: () => void;

// One database for the file; each test starts from an empty queue.
beforeAll(async () => {
  access = await migratedAccess();
  db = await access.getDb();
  for (const id of ['A', 'B']) {
    await insertImapAccount(
      {
        id, email: `${id}@example.org`, displayName: null, avatarUrl: null, imapHost: 'h', imapPort: 993,
        imapSecurity: 'tls', smtpHost: 'h', smtpPort: 465, smtpSecurity: 'tls', authMethod: 'password',
        password: 'p', acceptInvalidCerts: false,
      },
      db,
    );
  }
});
beforeEach(async () => {
  await db.execute('DELETE FROM pending_operations');
  clock = new ManualClock();
  restoreClock = useClockForTests(clock);
});
afterEach(() => restoreClock());

const now = () => Math.floor(clock.nowMs() / 1000);

const enqueue = (type: PendingOperationType, params: Record<string, unknown> = {}, resource = 't1', account = 'A') =>
  enqueuePendingOperation(account, type, resource, params, db);

const row = async (id: string) =>
  (await db.select<PendingOperationRow>('SELECT * FROM pending_operations WHERE id = $1', [id]))[0];

const remaining = async () =>
  (await db.select<{ id: string }>('SELECT id FROM pending_operations ORDER BY created_at, rowid')).map((r) => r.id);

describe('queued rows', () => {
  it('enqueue stores the action with every other column at its default', async () => {
    const id = await enqueue('moveToFolder', { destination: 'Archiv "alt"', messageIds: [] });
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    const stored = await row(id);
    expect(stored).toMatchObject({
      account_id: 'A', operation_type: 'moveToFolder', resource_id: 't1', status: 'pending', retry_count: 0,
      max_retries: 10, next_retry_at: null, error_message: null,
    });
    expect(JSON.parse(stored.params)).toEqual({ destination: 'Archiv "alt"', messageIds: [] });
    expect(typeof stored.created_at).toBe('number');
  });

  it('rows of one second come back in the order they were queued', async () => {
    const ids: string[] = [];
    for (let i = 0; i < 12; i++) ids.push(await enqueue('archive', {}, `t${i}`));
    // Due times that are all past but in another order than the rows, so a
    // read along the due-time index meets them out of queue order.
    for (const [i, id] of ids.entries()) {
      await db.execute('UPDATE pending_operations SET next_retry_at = $1 WHERE id = $2', [i % 3 === 0 ? null : now() - i, id]);
    }
    // A row queued at an earlier second goes first whatever its rowid.
    const early = await enqueue('trash', {}, 'early');
    await db.execute('UPDATE pending_operations SET created_at = created_at - 5 WHERE id = $1', [early]);
    expect((await getPendingOperations(null, 50, db)).map((r) => r.id)).toEqual([early, ...ids]);
    expect((await getPendingOpsForResource('A', 't3', db)).map((r) => r.id)).toEqual([ids[3]]);
  });

  it('getPendingOperations: due pending rows, of the account when given, at most the limit', async () => {
    const due = await enqueue('archive', {}, 'a');
    const later = await enqueue('archive', {}, 'b');
    const dueNow = await enqueue('archive', {}, 'c');
    const executing = await enqueue('archive', {}, 'd');
    const failed = await enqueue('archive', {}, 'e');
    const otherAccount = await enqueue('archive', {}, 'f', 'B');
    await db.execute('UPDATE pending_operations SET next_retry_at = $1 WHERE id = $2', [now() + 1, later]);
    await db.execute('UPDATE pending_operations SET next_retry_at = $1 WHERE id = $2', [now(), dueNow]);
    await updateOperationStatus(executing, 'executing', null, db);
    await updateOperationStatus(failed, 'failed', 'boom', db);

    expect((await getPendingOperations(undefined, 50, db)).map((r) => r.id)).toEqual([due, dueNow, otherAccount]);
    expect((await getPendingOperations('A', 50, db)).map((r) => r.id)).toEqual([due, dueNow]);
    expect((await getPendingOperations('B', 50, db)).map((r) => r.id)).toEqual([otherAccount]);
    expect((await getPendingOperations(null, 2, db)).map((r) => r.id)).toEqual([due, dueNow]);
    clock.advance(1000);
    expect((await getPendingOperations('A', 50, db)).map((r) => r.id)).toEqual([due, later, dueNow]);
  });

  it('counts pending and failed rows, per account or for all', async () => {
    expect([await getPendingOpsCount(null, db), await getFailedOpsCount(null, db)]).toEqual([0, 0]);
    await enqueue('archive');
    await enqueue('trash', {}, 't2');
    const f = await enqueue('star', { starred: true }, 't3', 'B');
    await updateOperationStatus(f, 'failed', 'x', db);
    const e = await enqueue('spam', {}, 't4', 'B');
    await updateOperationStatus(e, 'executing', undefined, db);
    expect(await getPendingOpsCount(undefined, db)).toBe(2);
    expect(await getPendingOpsCount('A', db)).toBe(2);
    expect(await getPendingOpsCount('B', db)).toBe(0);
    expect(await getFailedOpsCount(null, db)).toBe(1);
    expect(await getFailedOpsCount('A', db)).toBe(0);
  });

  it('updateOperationStatus sets the error text, or clears it; deleteOperation removes the row', async () => {
    const id = await enqueue('archive');
    await updateOperationStatus(id, 'failed', 'Authentication failed', db);
    expect(await row(id)).toMatchObject({ status: 'failed', error_message: 'Authentication failed' });
    await updateOperationStatus(id, 'pending', undefined, db);
    expect(await row(id)).toMatchObject({ status: 'pending', error_message: null });
    await deleteOperation(id, db);
    expect(await row(id)).toBeUndefined();
  });

  it('a thread is held back by its pending and executing rows, not by failed ones or other accounts', async () => {
    const p = await enqueue('archive', {}, 'T');
    const x = await enqueue('star', { starred: true }, 'T');
    await updateOperationStatus(x, 'executing', null, db);
    const f = await enqueue('trash', {}, 'T');
    await updateOperationStatus(f, 'failed', 'no', db);
    await enqueue('trash', {}, 'T', 'B');
    expect((await getPendingOpsForResource('A', 'T', db)).map((r) => r.id)).toEqual([p, x]);
    expect(await getPendingOpsForResource('A', 'other', db)).toEqual([]);
    await enqueue('archive', {}, 'U');
    const many = ['T', 'other', 'U', ...Array.from({ length: 600 }, (_, i) => `filler-${i}`), 'T2'];
    await enqueue('archive', {}, 'T2');
    expect(await countPendingOpsByResource('A', many, db)).toEqual(new Map([['T', 2], ['U', 1], ['T2', 1]]));
  });

  it('rows left executing go back to pending, of one account or all', async () => {
    const a = await enqueue('archive');
    const b = await enqueue('archive', {}, 't1', 'B');
    const failed = await enqueue('trash');
    for (const id of [a, b]) await updateOperationStatus(id, 'executing', null, db);
    await updateOperationStatus(failed, 'failed', 'x', db);
    await resetExecutingOperations('A', db);
    expect([(await row(a)).status, (await row(b)).status, (await row(failed)).status]).toEqual(['pending', 'executing', 'failed']);
    await resetExecutingOperations(null, db);
    expect((await row(b)).status).toBe('pending');
  });

  it('failed rows can be retried from scratch or cleared, per account', async () => {
    const a = await enqueue('archive');
    const b = await enqueue('archive', {}, 't1', 'B');
    const pending = await enqueue('trash');
    for (const id of [a, b]) {
      await db.execute(
        "UPDATE pending_operations SET status = 'failed', retry_count = 10, next_retry_at = 99, error_message = 'e' WHERE id = $1",
        [id],
      );
    }
    await retryFailedOperations('A', db);
    expect(await row(a)).toMatchObject({ status: 'pending', retry_count: 0, next_retry_at: null, error_message: null });
    expect((await getPendingOperations('A', 50, db)).map((r) => r.id)).toEqual([a, pending]);
    expect((await row(b)).status).toBe('failed');
    await clearFailedOperations('A', db);
    expect(await row(b)).toBeDefined();
    await clearFailedOperations(undefined, db);
    expect(await remaining()).toEqual([a, pending]);
  });

  it('run on the caller handle: a rolled-back transaction leaves no row', async () => {
    await expect(
      access.withTransaction(async (tx) => {
        await enqueuePendingOperation('A', 'archive', 'T', {}, tx);
        expect(await getPendingOpsCount('A', tx)).toBe(1);
        throw new Error('abandon');
      }),
    ).rejects.toThrow('abandon');
    expect(await getPendingOpsCount('A', db)).toBe(0);
  });

  it('a failing statement rejects with the bridge text', async () => {
    await expect(enqueuePendingOperation('no-such-account', 'archive', 'T', {}, db)).rejects.toMatch(/FOREIGN KEY/);
  });
});

describe('the retry step', () => {
  it('waits 60, 300, 900 s and then 3600 s, and turns failed at the tenth failure', async () => {
    const id = await enqueue('archive');
    await updateOperationStatus(id, 'executing', null, db);
    const waits: (number | null)[] = [];
    for (let failure = 1; failure <= 9; failure++) {
      await incrementRetry(id, db);
      const stored = await row(id);
      expect(stored.retry_count).toBe(failure);
      expect(stored.status).toBe('pending');
      waits.push(stored.next_retry_at! - now());
      // Not due before its time, due at it.
      expect(await getPendingOperations('A', 50, db)).toEqual([]);
      clock.advance(stored.next_retry_at! * 1000 - clock.nowMs());
      expect((await getPendingOperations('A', 50, db)).map((r) => r.id)).toEqual([id]);
      await updateOperationStatus(id, 'executing', null, db);
    }
    expect(waits).toEqual([60, 300, 900, 3600, 3600, 3600, 3600, 3600, 3600]);
    const before = (await row(id)).next_retry_at;
    await incrementRetry(id, db);
    expect(await row(id)).toMatchObject({ status: 'failed', retry_count: 10, next_retry_at: before });
  });

  it('counts against the row own maximum; an unknown id changes nothing', async () => {
    const id = await enqueue('archive');
    await db.execute('UPDATE pending_operations SET max_retries = 2 WHERE id = $1', [id]);
    await incrementRetry(id, db);
    expect(await row(id)).toMatchObject({ status: 'pending', retry_count: 1, next_retry_at: now() + 60 });
    await incrementRetry(id, db);
    expect(await row(id)).toMatchObject({ status: 'failed', retry_count: 2 });
    await incrementRetry('no-such-id', db);
    expect(await remaining()).toEqual([id]);
  });
});

// The compaction rules written out plainly over rows in queue order, as the
// reference for the statement.
function compactionOracle(rows: { id: string; account: string; resource: string; type: string; params: Record<string, unknown> }[]): Set<string> {
  const marked = new Set<string>();
  const groups = new Map<string, typeof rows>();
  for (const r of rows) {
    const key = JSON.stringify([r.account, r.resource]);
    groups.set(key, [...(groups.get(key) ?? []), r]);
  }
  for (const group of groups.values()) {
    for (const [type, key] of [['star', 'starred'], ['markRead', 'read']] as const) {
      const ofType = group.filter((r) => r.type === type);
      for (let i = 0; i + 1 < ofType.length; i += 2) {
        if (ofType[i].params[key] !== ofType[i + 1].params[key]) {
          marked.add(ofType[i].id);
          marked.add(ofType[i + 1].id);
        }
      }
    }
    const matched = new Set<string>();
    for (const add of group.filter((r) => r.type === 'addLabel')) {
      const remove = group.find((r) => r.type === 'removeLabel' && !matched.has(r.id) && r.params.labelId === add.params.labelId);
      if (remove) {
        matched.add(remove.id);
        marked.add(add.id);
        marked.add(remove.id);
      }
    }
    const moves = group.filter((r) => r.type === 'moveToFolder');
    for (const m of moves.slice(0, -1)) marked.add(m.id);
  }
  return marked;
}

describe('compaction', () => {
  type Op = [PendingOperationType, Record<string, unknown>, string?, string?];
  const cases: [string, Op[], number[]][] = [
    ['star, unstar: both go', [['star', { starred: true }], ['star', { starred: false }]], []],
    ['star, unstar, star: the third stays', [['star', { starred: true }], ['star', { starred: false }], ['star', { starred: true }]], [2]],
    ['star, star, unstar: all stay', [['star', { starred: true }], ['star', { starred: true }], ['star', { starred: false }]], [0, 1, 2]],
    ['read, unread: both go', [['markRead', { read: true }], ['markRead', { read: false }]], []],
    ['star and read pair only with their own type', [['star', { starred: true }], ['markRead', { read: false }], ['star', { starred: true }], ['markRead', { read: true }]], [0, 2]],
    ['remove L before add L: both go', [['removeLabel', { labelId: 'L' }], ['addLabel', { labelId: 'L' }]], []],
    ['add L, add M, remove L: only the L pair goes', [['addLabel', { labelId: 'L' }], ['addLabel', { labelId: 'M' }], ['removeLabel', { labelId: 'L' }]], [1]],
    ['add L twice, remove L once: the second add stays', [['addLabel', { labelId: 'L' }], ['addLabel', { labelId: 'L' }], ['removeLabel', { labelId: 'L' }]], [1]],
    ['three moves: the last stays', [['moveToFolder', { destination: 'a' }], ['moveToFolder', { destination: 'b' }], ['moveToFolder', { destination: 'c' }]], [2]],
    ['other types are never compacted', [['archive', {}], ['archive', {}], ['trash', {}], ['sendMessage', { raw: 'x' }]], [0, 1, 2, 3]],
    ['two threads never cancel', [['star', { starred: true }, 't1'], ['star', { starred: false }, 't2'], ['moveToFolder', {}, 't1'], ['moveToFolder', {}, 't2']], [0, 1, 2, 3]],
    ['two accounts never cancel', [['star', { starred: true }, 't1', 'A'], ['star', { starred: false }, 't1', 'B'], ['addLabel', { labelId: 'L' }, 't1', 'A'], ['removeLabel', { labelId: 'L' }, 't1', 'B'], ['moveToFolder', {}, 't1', 'A'], ['moveToFolder', {}, 't1', 'B']], [0, 1, 2, 3, 4, 5]],
  ];

  it.each(cases)('%s', async (_, ops, kept) => {
    const ids: string[] = [];
    for (const [type, params, resource, account] of ops) ids.push(await enqueue(type, params, resource, account));
    const deleted = await compactQueue(null, db);
    expect(await remaining()).toEqual(kept.map((i) => ids[i]));
    expect(deleted).toBe(ops.length - kept.length);
  });

  it('looks at pending rows only, due or not, and of the account when given', async () => {
    const executing = await enqueue('moveToFolder', { destination: 'a' });
    await updateOperationStatus(executing, 'executing', null, db);
    const notDue = await enqueue('star', { starred: true });
    await db.execute('UPDATE pending_operations SET next_retry_at = $1 WHERE id = $2', [now() + 900, notDue]);
    await enqueue('star', { starred: false });
    const lastMove = await enqueue('moveToFolder', { destination: 'b' });
    const bMoves = [await enqueue('moveToFolder', {}, 't1', 'B'), await enqueue('moveToFolder', {}, 't1', 'B')];
    expect(await compactQueue('A', db)).toBe(2);
    expect(await remaining()).toEqual([executing, lastMove, ...bMoves]);
    expect(await compactQueue(undefined, db)).toBe(1);
    expect(await compactQueue(undefined, db)).toBe(0);
  });

  it('keeps the move queued last when several share a second', async () => {
    const ids: string[] = [];
    for (const d of ['a', 'b', 'c', 'd', 'e']) ids.push(await enqueue('moveToFolder', { destination: d }));
    await db.execute('UPDATE pending_operations SET created_at = 1000');
    await compactQueue(null, db);
    expect(await remaining()).toEqual([ids[4]]);
  });

  it('agrees with the rules written out plainly, over seeded random queues', async () => {
    let seed = 20240115;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const pick = <T,>(list: readonly T[]): T => list[Math.floor(next() * list.length)];
    const types: PendingOperationType[] = ['star', 'markRead', 'addLabel', 'removeLabel', 'moveToFolder', 'archive'];
    for (let round = 0; round < 25; round++) {
      await db.execute('DELETE FROM pending_operations');
      const rows = [];
      const length = 1 + Math.floor(next() * 14);
      for (let i = 0; i < length; i++) {
        const type = pick(types);
        const params =
          type === 'star' ? { starred: next() < 0.5 } :
          type === 'markRead' ? { read: next() < 0.5 } :
          type === 'addLabel' || type === 'removeLabel' ? { labelId: pick(['L', 'M']) } : { destination: 'x' };
        const account = pick(['A', 'B']);
        const resource = pick(['t1', 't2']);
        rows.push({ id: await enqueue(type, params, resource, account), account, resource, type, params });
      }
      const marked = compactionOracle(rows);
      const deleted = await compactQueue(null, db);
      const context = JSON.stringify({ round, rows: rows.map((r) => [r.type, r.params, r.account, r.resource]) });
      expect(await remaining(), context).toEqual(rows.filter((r) => !marked.has(r.id)).map((r) => r.id));
      expect(deleted, context).toBe(marked.size);
    }
  });
});
