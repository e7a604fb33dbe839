import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { runMigrations } from './index';
import { upsertMessage } from './messages';
import { useSmartFolderStore } from './smartFolderStore';
import {
  buildSmartFolderSql,
  expandDateTokens,
  getSmartFolders,
  insertSmartFolder,
  searchRowsToThreads,
  updateSmartFolder,
  type SearchHitRow,
} from './smartFolders';
import { getDb } from './store';
import { quietLog, useStoreHost } from './testing/host';
import { messageRecord, seedAccount, threadRecord } from './testing/mail';
import { pinThread, setThreadLabels, upsertThread } from './threads';
import type { SqlHandle } from './types';

useStoreHost();

// These tests use the page database, as the store does.
let db: SqlHandle;
beforeAll(async () => {
  await runMigrations(quietLog);
  db = await getDb();
  await seedAccount(db);
  await seedAccount(db, 'acc2');
  await upsertThread(threadRecord('t1', { messageCount: 3, isStarred: true }), db);
  await upsertThread(threadRecord('t2'), db);
  await pinThread('acc', 't1', db);
  await setThreadLabels('acc', 't1', ['INBOX'], db);
  const now = Date.now();
  await upsertMessage(messageRecord('m1', 't1', { isRead: false, date: now }), db);
  await upsertMessage(messageRecord('m2', 't1', { isRead: false, date: now - 1 }), db);
  await upsertMessage(messageRecord('m3', 't2', { isRead: true, isStarred: true, date: now - 10 * 86_400_000 }), db);
});

describe('date tokens', () => {
  it.each([
    [new Date(2024, 2, 3), '2024/02/25', '2024/02/02', '2024/03/03'],
    [new Date(2023, 2, 3), '2023/02/24', '2023/02/01', '2023/03/03'],
  ])('on %s', (today, week, month, day) => {
    expect(expandDateTokens('after:__LAST_7_DAYS__ x __LAST_7_DAYS__', today)).toBe(`after:${week} x ${week}`);
    expect(expandDateTokens('__LAST_30_DAYS__ __TODAY__', today)).toBe(`${month} ${day}`);
  });
});

describe('smart folder rows', () => {
  it('shared folders only without an account; with one, its own too', async () => {
    const id = await insertSmartFolder({ name: 'Mine', query: 'from:me', accountId: 'acc2' }, db);
    expect((await getSmartFolders(undefined, db)).map((f) => f.id)).toEqual(['sf-unread', 'sf-attachments', 'sf-starred-recent']);
    expect((await getSmartFolders('acc2', db)).map((f) => f.id)).toContain(id);
    expect((await getSmartFolders('acc', db)).map((f) => f.id)).not.toContain(id);
    await updateSmartFolder(id, {}, db);
    await updateSmartFolder(id, { name: 'Renamed', color: null }, db);
    expect((await getSmartFolders('acc2', db)).find((f) => f.id === id)).toMatchObject({ name: 'Renamed', icon: 'Search', color: null });
  });

  it('the built-in queries run and starred-this-week keeps to seven days', async () => {
    const { sql, params } = buildSmartFolderSql('is:starred after:__LAST_7_DAYS__', 'acc', 50);
    expect(await db.select(sql, params)).toEqual([]);
  });
});

describe('searchRowsToThreads', () => {
  it('keeps the first hit of each thread and takes the flags from the thread row', async () => {
    const hit = (message_id: string, thread_id: string, subject: string, date: number): SearchHitRow => ({
      message_id, account_id: 'acc', thread_id, subject, from_name: 'N', from_address: 'n@x', snippet: 's', date, rank: 0,
    });
    const items = await searchRowsToThreads(
      [hit('m1', 't1', 'first', 30), hit('m2', 't1', 'second', 20), hit('m9', 'gone', 'orphan', 5), hit('m3', 't1', 'third', 10)],
      db,
    );
    expect(items).toEqual([
      {
        id: 't1', accountId: 'acc', subject: 'first', snippet: 's', lastMessageAt: 30, messageCount: 3, isRead: false,
        isStarred: true, isPinned: true, isMuted: false, hasAttachments: false, labelIds: ['INBOX'], fromName: 'N', fromAddress: 'n@x',
      },
      expect.objectContaining({ id: 'gone', messageCount: 1, isStarred: false, labelIds: [] }),
    ]);
  });
});

describe('the smart folder store', () => {
  beforeEach(() => useSmartFolderStore.setState({ folders: [], unreadCounts: {}, isLoading: false }));

  it('counts unread messages per folder; a failing query shows as unknown', async () => {
    const s = useSmartFolderStore.getState;
    await s().loadFolders('acc');
    // Every typed query is valid SQL now, so the database is made to refuse
    // this folder's statement.
    const broken = await s().createFolder('Broken', 'refusedword', 'acc');
    const db = await getDb();
    const select = db.select.bind(db);
    const spy = vi.spyOn(db, 'select').mockImplementation(async (sql, params) => {
      if (params?.some((p) => typeof p === 'string' && p.includes('refusedword'))) throw new Error('database is locked');
      return select(sql, params);
    });
    try {
      await s().refreshUnreadCounts('acc');
    } finally {
      spy.mockRestore();
    }
    expect(s().unreadCounts).toMatchObject({ 'sf-unread': 2, 'sf-attachments': 0, [broken]: null });
    await s().deleteFolder(broken);
    expect(s().unreadCounts).not.toHaveProperty(broken);
  });

  it('a new folder is stored at the place it is shown at', async () => {
    const s = useSmartFolderStore.getState;
    await s().loadFolders();
    const id = await s().createFolder('Later', 'is:starred');
    const shown = s().folders.map((f) => f.id);
    expect(shown.at(-1)).toBe(id);
    await s().loadFolders();
    expect(s().folders.map((f) => f.id)).toEqual(shown);
    expect(s().folders.at(-1)).toMatchObject({ icon: 'Search', color: null, isDefault: false });
  });
});
