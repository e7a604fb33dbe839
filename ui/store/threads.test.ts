import { beforeEach, describe, expect, it } from 'vitest';
import { upsertMessage } from './messages';
import { migratedAccess, useStoreHost } from './testing/host';
import { messageRecord, seedAccount, threadRecord } from './testing/mail';
import { count, insertRow } from './testing/seed';
import {
  countUnreadInboxThreads,
  getLabelIdsOfThreads,
  getMutedThreadIds,
  getThreadById,
  getThreadLabelIds,
  getThreadsForCategory,
  getThreadsForLabel,
  muteThread,
  pinThread,
  setThreadLabels,
  upsertThread,
} from './threads';
import type { SqlHandle } from './types';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
  await seedAccount(db);
});

// Threads t0..t(n-1), tk newest-but-k... each with one message from sk@x.
async function seedThreads(n: number) {
  for (let k = 0; k < n; k++) {
    const id = `t${k}`;
    await upsertThread(threadRecord(id, { lastMessageAt: 10_000 - k }), db);
    await upsertMessage(messageRecord(`m${k}`, id, { date: 10_000 - k, fromAddress: `s${k}@x` }), db);
  }
}

const ids = (rows: { id: string }[]) => rows.map((r) => r.id);

describe('thread lists', () => {
  it('list each thread once, with the sender of its newest message, pinned first then newest', async () => {
    await seedThreads(12);
    await upsertMessage(messageRecord('m0-old', 't0', { date: 5, fromAddress: 'old@x' }), db);
    // Two newest messages with one date: still one row.
    await upsertMessage(messageRecord('m1-twin', 't1', { date: 9_999, fromAddress: 's1@x' }), db);
    await pinThread('acc', 't11', db);
    await setThreadLabels('acc', 't1', ['INBOX', 'Work'], db);
    await setThreadLabels('acc', 't11', ['Work'], db);
    const all = await getThreadsForLabel('acc', undefined, 50, 0, db);
    expect(ids(all)).toEqual(['t11', ...Array.from({ length: 11 }, (_, k) => `t${k}`)]);
    expect(all.find((t) => t.id === 't0')).toMatchObject({ from_address: 's0@x', from_name: 'Sender', is_pinned: 0 });
    expect(ids(await getThreadsForLabel('acc', 'Work', 50, 0, db))).toEqual(['t11', 't1']);
    expect(ids(await getThreadsForLabel('acc', null, 3, 2, db))).toEqual(['t1', 't2', 't3']);
    expect(ids(await getThreadsForLabel('acc', 'Nothing', 50, 0, db))).toEqual([]);
  });

  it('take name and address from one message when two share the newest date', async () => {
    await upsertThread(threadRecord('tie', { lastMessageAt: 50 }), db);
    await upsertMessage(messageRecord('a', 'tie', { date: 50, fromName: 'Zed', fromAddress: 'a@x' }), db);
    await upsertMessage(messageRecord('b', 'tie', { date: 50, fromName: 'Amy', fromAddress: 'z@x' }), db);
    await upsertMessage(messageRecord('c', 'tie', { date: 10, fromName: 'Old', fromAddress: 'old@x' }), db);
    const row = await getThreadById('acc', 'tie', db);
    expect([['Zed', 'a@x'], ['Amy', 'z@x']]).toContainEqual([row?.from_name, row?.from_address]);
  });

  it('a thread without messages has no sender', async () => {
    await upsertThread(threadRecord('empty'), db);
    expect(await getThreadById('acc', 'empty', db)).toMatchObject({ id: 'empty', from_name: null, from_address: null });
    expect(await getThreadById('acc', 'missing', db)).toBeNull();
  });

  it.each([
    ['Primary', ['none', 'primary']],
    ['Updates', ['updates']],
    ['Social', []],
  ])('category %s lists its inbox threads', async (category, expected) => {
    const threads = [
      ['none', null, true],
      ['primary', 'Primary', true],
      ['updates', 'Updates', true],
      ['archived-updates', 'Updates', false],
      ['archived', null, false],
    ] as const;
    for (const [k, [id, cat, inInbox]] of threads.entries()) {
      await upsertThread(threadRecord(id, { lastMessageAt: 100 - k }), db);
      if (inInbox) await setThreadLabels('acc', id, ['INBOX'], db);
      if (cat) await insertRow(db, 'thread_categories', { account_id: 'acc', thread_id: id, category: cat });
    }
    expect(ids(await getThreadsForCategory('acc', category, 50, 0, db))).toEqual(expected);
  });

  it('take the first page through idx_threads_pinned without sorting the mailbox', async () => {
    const plan = async (sql: string) =>
      (await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${sql}`, ['acc', 50, 0])).map((r) => r.detail).join('\n');
    const detail = await plan(
      "SELECT t.* FROM threads t WHERE t.account_id = $1 ORDER BY t.is_pinned DESC, t.last_message_at DESC LIMIT $2 OFFSET $3",
    );
    expect(detail).toMatch(/idx_threads_pinned/);
    expect(detail).not.toMatch(/TEMP B-TREE/);
  });
});

describe('upsertThread and labels', () => {
  it('keeps the local flags and the messages of a stored thread', async () => {
    await upsertThread(threadRecord('t'), db);
    await upsertMessage(messageRecord('m', 't'), db);
    await db.execute("UPDATE threads SET is_snoozed = 1, snooze_until = 77, is_pinned = 1, is_muted = 1 WHERE id = 't'", []);
    await upsertThread(threadRecord('t', { subject: 'New', isRead: true, messageCount: 3 }), db);
    expect(
      (await db.select('SELECT subject, is_read, message_count, is_snoozed, snooze_until, is_pinned, is_muted FROM threads', []))[0],
    ).toEqual({ subject: 'New', is_read: 1, message_count: 3, is_snoozed: 1, snooze_until: 77, is_pinned: 1, is_muted: 1 });
    expect(await count(db, 'messages')).toBe(1);
    expect(await getMutedThreadIds('acc', db)).toEqual(new Set(['t']));
  });

  it('setThreadLabels replaces the set and ignores duplicates', async () => {
    await upsertThread(threadRecord('t'), db);
    await setThreadLabels('acc', 't', ['OLD'], db);
    await setThreadLabels('acc', 't', ['INBOX', 'INBOX', 'UNREAD'], db);
    expect((await getThreadLabelIds('acc', 't', db)).sort()).toEqual(['INBOX', 'UNREAD']);
  });

  it('setThreadLabels inside a caller transaction leaves nothing when it rolls back', async () => {
    const access = await migratedAccess();
    const own = await access.getDb();
    await seedAccount(own);
    await upsertThread(threadRecord('t'), own);
    await setThreadLabels('acc', 't', ['INBOX'], own);
    await expect(
      access.withTransaction(async (tx) => {
        await setThreadLabels('acc', 't', ['TRASH'], tx);
        throw new Error('sync failed');
      }),
    ).rejects.toThrow('sync failed');
    expect(await getThreadLabelIds('acc', 't', own)).toEqual(['INBOX']);
  });

  it('countUnreadInboxThreads counts one thread id once per account', async () => {
    await seedAccount(db, 'acc2');
    for (const account of ['acc', 'acc2']) {
      await upsertThread(threadRecord('same', { accountId: account }), db);
      await setThreadLabels(account, 'same', ['INBOX'], db);
    }
    await upsertThread(threadRecord('read', { isRead: true }), db);
    await setThreadLabels('acc', 'read', ['INBOX'], db);
    await upsertThread(threadRecord('archived'), db);
    await muteThread('acc', 'archived', db);
    expect(await countUnreadInboxThreads(db)).toBe(2);
  });
});

describe('getLabelIdsOfThreads', () => {
  it('answers every asked thread, each with its own labels only, across statement chunks', async () => {
    await seedAccount(db, 'acc2');
    const many = Array.from({ length: 620 }, (_, k) => `t${k}`);
    for (const id of ['t0', 't1', 't619']) await upsertThread(threadRecord(id), db);
    await setThreadLabels('acc', 't0', ['INBOX', 'Label_1'], db);
    await setThreadLabels('acc', 't619', ['TRASH'], db);
    // The same thread id in another account is another thread.
    await upsertThread(threadRecord('t1', { accountId: 'acc2' }), db);
    await setThreadLabels('acc2', 't1', ['SPAM'], db);
    const labels = await getLabelIdsOfThreads('acc', many, db);
    expect(labels.size).toBe(620);
    expect([...labels.get('t0')!].sort()).toEqual(['INBOX', 'Label_1']);
    expect(labels.get('t1')).toEqual([]);
    expect(labels.get('t619')).toEqual(['TRASH']);
    expect(labels.get('t300')).toEqual([]);
    expect(await getLabelIdsOfThreads('acc', [], db)).toEqual(new Map());
  });
});
