import { beforeAll, describe, expect, it } from 'vitest';
import { upsertAttachment, upsertMessage } from '../../store/messages';
import { migratedAccess, useStoreHost } from '../../store/testing/host';
import { messageRecord, seedAccount, threadRecord } from '../../store/testing/mail';
import { setThreadLabels, upsertThread } from '../../store/threads';
import type { SqlHandle } from '../../store/types';
import { upsertLabel } from '../../store/labels';
import { buildSearchCountSql, buildSearchSql, hasSearchOperators, parseSearchDate, parseSearchQuery } from './searchSql';

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime();

describe('parseSearchQuery', () => {
  it.each([
    ['from:alice invoice', { freeText: 'invoice', from: 'alice' }],
    ['subject:"quarterly report" draft', { freeText: 'draft', subject: 'quarterly report' }],
    ['FROM:Xavier', { freeText: '', from: 'Xavier' }],
    ['has:pdf is:important', { freeText: '' }],
    ['has:Attachment is:UNREAD is:starred', { freeText: '', hasAttachment: true, isUnread: true, isStarred: true }],
    ['before:2024-13-01', { freeText: '', before: day(2025, 1, 1) }],
    ['before:2024/02 after:24/1/32', { freeText: '', after: day(1924, 2, 1) }],
    ['afrom:x', { freeText: 'afrom:x' }],
    ['from:  bob  to:carol', { freeText: '', from: 'bob', to: 'carol' }],
    ['hello from:', { freeText: 'hello from:' }],
    ['from:a from:b  label:Work   rest   of text', { freeText: 'rest of text', from: 'b', label: 'Work' }],
  ])('%j', (query, expected) => {
    expect(parseSearchQuery(query)).toEqual(expected);
  });

  it('dates are local midnight; a part without digits gives nothing', () => {
    expect(parseSearchDate('2024/3/5')).toBe(day(2024, 3, 5));
    expect(parseSearchDate('2024/x/5')).toBeUndefined();
    expect(parseSearchDate('2024/3')).toBeUndefined();
  });

  it('hasSearchOperators', () => {
    expect(hasSearchOperators('plain words')).toBe(false);
    expect(hasSearchOperators('words is:unread')).toBe(true);
    expect(hasSearchOperators('xis:unread')).toBe(false);
  });
});

describe('buildSearchSql', () => {
  it('an empty query: no condition, rank 0, newest first, the limit the only parameter', () => {
    const { sql, params } = buildSearchSql(parseSearchQuery(''), undefined, 50);
    expect(sql).toMatch(/^SELECT DISTINCT .* 0 AS rank FROM messages m ORDER BY m\.date DESC LIMIT \$1$/);
    expect(params).toEqual([50]);
  });

  it('binds every value, numbering in order, with the limit last', () => {
    const { sql, params } = buildSearchSql(parseSearchQuery("from:o'brien invoice"), 'acc', 20);
    expect(params).toEqual(['"invoice"', 'acc', "%o'brien%", 20]);
    expect(sql).toContain('messages_fts MATCH $1');
    expect(sql).toContain('ORDER BY rank LIMIT $4');
    expect(sql).not.toContain("o'brien");
  });
});

describe('searches on the database', () => {
  useStoreHost();
  let db: SqlHandle;
  beforeAll(async () => {
    db = await (await migratedAccess()).getDb();
    await seedAccount(db);
    await seedAccount(db, 'acc2');
    for (const t of ['t1', 't2', 't3']) await upsertThread(threadRecord(t), db);
    await upsertThread(threadRecord('t1', { accountId: 'acc2' }), db);
    const noon = day(2024, 3, 5) + 12 * 3_600_000;
    await upsertMessage(messageRecord('m1', 't1', { subject: 'Invoice March', fromName: 'Alice Smith', fromAddress: 'as@corp.com', date: noon, isRead: false }), db);
    await upsertMessage(messageRecord('m2', 't2', { subject: 'Lunch', bodyText: 'the invoice is attached', date: noon + 1, isRead: true, isStarred: true }), db);
    await upsertMessage(messageRecord('m3', 't3', { subject: 'Other', toAddresses: 'carol@corp.com', date: noon - 86_400_000 }), db);
    await upsertMessage(messageRecord('x1', 't1', { accountId: 'acc2', subject: 'Invoice elsewhere', date: noon }), db);
    await upsertAttachment({ id: 'm2_1', messageId: 'm2', accountId: 'acc', filename: 'a', mimeType: null, size: 1, gmailAttachmentId: null, contentId: null, isInline: false }, db);
    await upsertLabel({ id: 'L1', accountId: 'acc', name: 'Work', type: 'user' }, db);
    await setThreadLabels('acc', 't3', ['L1'], db);
  });

  const run = async (query: string, accountId: string | null = 'acc') => {
    const { sql, params } = buildSearchSql(parseSearchQuery(query), accountId, 50);
    return (await db.select<{ message_id: string }>(sql, params)).map((r) => r.message_id).sort();
  };

  it.each([
    ['invoice', ['m1', 'm2']],
    ['from:alice invoice', ['m1']],
    ['from:SMITH', ['m1']],
    ['to:carol', ['m3']],
    ['subject:lunch', ['m2']],
    ['has:attachment', ['m2']],
    ['is:unread', ['m1', 'm3']],
    ['is:read is:unread', []],
    ['is:starred', ['m2']],
    ['after:2024/03/05', ['m1', 'm2']],
    ['before:2024/03/05', ['m3']],
    ['label:work', ['m3']],
  ])('%j finds %j', async (query, expected) => {
    expect(await run(query)).toEqual(expected);
  });

  it('without an account searches all accounts', async () => {
    expect(await run('invoice', null)).toEqual(['m1', 'm2', 'x1']);
  });

  it('the count form counts what the listing lists', async () => {
    for (const query of ['invoice', 'is:unread', 'has:attachment', '']) {
      const parsed = parseSearchQuery(query);
      const { sql, params } = buildSearchCountSql(parsed, 'acc');
      const [{ count }] = await db.select<{ count: number }>(sql, params);
      expect(count, query).toBe((await run(query)).length);
    }
  });

  it('a free text is searched as text, never as the full-text syntax', async () => {
    expect(await run('"invoice')).toEqual(['m1', 'm2']);
    expect(await run('invoice AND lunch')).toEqual([]);
  });
});
