import { beforeEach, describe, expect, it } from 'vitest';
import { migratedAccess, useStoreHost } from '../../store/testing/host';
import { insertRow } from '../../store/testing/seed';
import type { SqlHandle } from '../../store/types';
import { PAGE_QUERY, countSelection, pageAttachments, pageParams, selectPage, type PageKey, type SelectionBounds } from './selection';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
  await insertRow(db, 'accounts', { id: 'a', email: 'a@x' });
  const rows: [string, number, string | null, number | null, number][] = [
    // id, date, folder, uid, internal date
    ['m1', 5000, 'INBOX', 1, 5000],
    ['m2', 5000, 'INBOX', 2, 5000],
    ['m3', 5000, 'INBOX', 3, 5000],
    ['m4', 4000, 'Work', 7, 4000],
    ['m5', 9000, 'INBOX', 9, 9000],
    ['h1', 3000, null, null, 3000],
    ['h2', 3000, null, null, 8000],
  ];
  for (const [id, date, folder, uid, internal] of rows) {
    await insertRow(db, 'threads', { id: `t${id}`, account_id: 'a' });
    await insertRow(db, 'messages', { id, account_id: 'a', thread_id: `t${id}`, date, imap_folder: folder, imap_uid: uid, internal_date: internal });
  }
});

async function all(bounds: SelectionBounds, pageSize: number): Promise<string[]> {
  const ids: string[] = [];
  let after: PageKey | null = null;
  for (;;) {
    const page = await selectPage('a', bounds, after, pageSize, db);
    if (page.length === 0) return ids;
    ids.push(...page.map((m) => m.id));
    after = { date: page[page.length - 1].date, id: page[page.length - 1].id };
  }
}

const wide: SelectionBounds = { folders: null, uidCaps: { INBOX: 99, Work: 99 }, uidFloors: {}, receivedAfter: -1, receivedUpTo: 1e12 };

describe('the selection', () => {
  it.each([1, 2, 3, 100])('pages of %i give every message once, newest first, ties by id', async (size) => {
    expect(await all(wide, size)).toEqual(['m5', 'm3', 'm2', 'm1', 'm4', 'h2', 'h1']);
  });

  it.each([
    ['folders chosen; INBOX stands for messages without a folder', { ...wide, folders: ['Work', 'INBOX'] }, ['m5', 'm3', 'm2', 'm1', 'm4', 'h2', 'h1']],
    ['only Work', { ...wide, folders: ['Work'] }, ['m4']],
    ['UIDs above the cap were synced after the start', { ...wide, uidCaps: { INBOX: 2 } }, ['m2', 'm1', 'h2', 'h1']],
    ['UIDs at or below the floor were taken before', { ...wide, uidFloors: { INBOX: 2 } }, ['m5', 'm3', 'm4', 'h2', 'h1']],
    ['hosted mail by internal date, not the Date header', { ...wide, receivedAfter: 5000 }, ['m5', 'm3', 'm2', 'm1', 'm4', 'h2']],
    ['hosted mail received after the start is left', { ...wide, receivedUpTo: 4000 }, ['m5', 'm3', 'm2', 'm1', 'm4', 'h1']],
  ] as const)('%s', async (_name, bounds, ids) => {
    expect(await all(bounds as SelectionBounds, 2)).toEqual(ids);
    expect(await countSelection('a', bounds as SelectionBounds, db)).toBe(ids.length);
  });
});

describe('the page statement', () => {
  it.each([
    ['the first page', null],
    ['a later page', { date: 5000, id: 'm2' }],
  ] as const)('%s starts at its key in the date index, never walking the pages before it', async (_name, after) => {
    const plan = await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${PAGE_QUERY}`, pageParams('a', wide, after, 200));
    expect(plan.map((r) => r.detail)).toContain('SEARCH messages USING INDEX idx_messages_date (account_id=? AND date<?)');
  });
});

describe("a page's attachments", () => {
  it('come in one call, per message in stored order', async () => {
    const rows: [string, string, string, string][] = [
      ['x2', 'a', 'm1', '2'],
      ['x1', 'a', 'm1', '3'],
      ['x3', 'a', 'm4', '1.2'],
      ['x5', 'a', 'm5', '2'],
    ];
    for (const [id, account, message, part] of rows) {
      await insertRow(db, 'attachments', { id, account_id: account, message_id: message, filename: `${id}.bin`, imap_part_id: part });
    }
    const found = await pageAttachments('a', ['m1', 'm4', 'm2'], db);
    expect(Object.fromEntries([...found].map(([m, list]) => [m, list.map((r) => `${r.id}@${r.imap_part_id}`)]))).toEqual({
      m1: ['x2@2', 'x1@3'],
      m4: ['x3@1.2'],
    });
    expect((await pageAttachments('a', [], db)).size).toBe(0);
  });
});
