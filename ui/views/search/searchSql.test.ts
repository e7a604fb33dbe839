import { beforeAll, describe, expect, it } from 'vitest';
import { upsertAttachment, upsertMessage } from '../../store/messages';
import { migratedAccess, useStoreHost } from '../../store/testing/host';
import { messageRecord, seedAccount, threadRecord } from '../../store/testing/mail';
import { setThreadLabels, upsertThread } from '../../store/threads';
import type { SqlHandle } from '../../store/types';
import { upsertLabel } from '../../store/labels';
import {
  buildSearchCountSql,
  buildSearchSql,
  hasSearchOperators,
  parseSearchDate,
  parseSearchQuery,
  RANKED_HIT_LIMIT,
} from './searchSql';

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime();

// For a describe block: a migrated store holding the account "acc" and its
// thread "t", read through the returned function once the block's hooks ran.
function useSearchStore(): () => SqlHandle {
  useStoreHost();
  let db: SqlHandle | undefined;
  beforeAll(async () => {
    db = await (await migratedAccess()).getDb();
    await seedAccount(db);
    await upsertThread(threadRecord('t'), db);
  });
  return () => {
    if (!db) throw new Error('the search store is not open yet');
    return db;
  };
}

// A query's hits for "acc", in their order.
async function hitsOf(db: SqlHandle, query: string): Promise<string[]> {
  const { sql, params } = buildSearchSql(parseSearchQuery(query), 'acc', 50);
  return (await db.select<{ message_id: string }>(sql, params)).map((r) => r.message_id);
}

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
    expect(params).toEqual(['("invoice") AND {from_name from_address} : "o\'brien"', 'acc', RANKED_HIT_LIMIT, 20]);
    expect(sql).toMatch(/^WITH few\(hits\) AS MATERIALIZED \(.*\) SELECT DISTINCT /);
    expect(sql).toContain('messages_fts MATCH CASE WHEN');
    expect(sql).toMatch(/ORDER BY rank, date DESC, message_id LIMIT \$4$/);
    expect(sql).not.toContain("o'brien");
    // Too short for the index, or with LIKE's wildcards: a LIKE test.
    expect(buildSearchSql(parseSearchQuery('from:ob subject:a_b invoice'), 'acc', 20).params).toEqual([
      '"invoice"', 'acc', '%ob%', '%a_b%', RANKED_HIT_LIMIT, 20,
    ]);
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
    ['from:"alice smith"', ['m1']],
    // LIKE's wildcards keep their meaning in an operator's value.
    ['from:a%c', ['m1']],
    ['from:nobody', []],
    ['from:o"b invoice', []],
    ['subject:"invoice march"', ['m1']],
    ['to:carol', ['m3']],
    // A recipient is looked up in its own index, in any letter case; too
    // short for it or with LIKE's wildcards, it is a LIKE test.
    ['to:CAROL@Corp', ['m3']],
    ['to:ca', ['m3']],
    ['to:c_rol', ['m3']],
    ['to:nobody', []],
    ['to:carol other', ['m3']],
    ['to:carol invoice', []],
    ['to:carol is:unread', ['m3']],
    ['to:o"b', []],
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
    for (const query of ['invoice', 'is:unread', 'has:attachment', 'to:carol', 'to:nobody', 'nothinglikeit', '']) {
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

// Which hits make the page: by relevance while the match has few hits, the
// newest ones (by date, not by the order they were stored in) once it has
// more than can be ranked.
describe('the order of the hits', () => {
  const opened = useSearchStore();
  let db: SqlHandle;
  const many = RANKED_HIT_LIMIT + 200;
  // Stored in an order unrelated to their dates; message i is dated i days in.
  const dateOf = (i: number) => day(2020, 1, 1) + i * 86_400_000;
  beforeAll(async () => {
    db = opened();
    await db.execute(
      `WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < $1)
       INSERT INTO messages (id, account_id, thread_id, from_address, from_name, subject, snippet, body_text, date)
       SELECT 'c' || ((k * 389) % $1), 'acc', 't',
         CASE WHEN (k * 389) % $1 = 7 THEN 'zed@example.org' ELSE 'crowd@example.org' END, 'Crowd',
         'note', 'a note', 'the common word', $2 + ((k * 389) % $1) * 86400000
       FROM n`,
      [many, dateOf(0)],
    );
    // Few hits: the one that says it three times is the better match.
    await upsertMessage(messageRecord('once', 't', { subject: 'budget', bodyText: 'a long text about many things and the plan', date: dateOf(5000) }), db);
    await upsertMessage(
      messageRecord('thrice', 't', { subject: 'budget', bodyText: 'budget budget', fromName: 'Sender Sender', date: dateOf(4000) }),
      db,
    );
  });

  const hits = async (query: string, limit = 50) => {
    const { sql, params } = buildSearchSql(parseSearchQuery(query), 'acc', limit);
    return db.select<{ message_id: string; date: number; rank: number }>(sql, params);
  };

  it('ranks a match with few hits by relevance', async () => {
    expect((await hits('budget')).map((h) => h.message_id)).toEqual(['thrice', 'once']);
    // A sender alone has no relevance: newest first.
    expect((await hits('from:sender')).map((h) => h.message_id)).toEqual(['once', 'thrice']);
  });

  it('gives the newest hits of a large match, newest first', async () => {
    const page = await hits('common');
    const expected = Array.from({ length: 50 }, (_, i) => `c${many - 1 - i}`);
    expect(page.map((h) => h.message_id)).toEqual(expected);
    expect(page.map((h) => h.date)).toEqual(expected.map((_, i) => dateOf(many - 1 - i)));
    expect(new Set(page.map((h) => h.rank))).toEqual(new Set([0]));
    // A sender alone is listed newest first too, never by rank.
    expect((await hits('from:crowd')).map((h) => h.message_id)).toEqual(expected);
  });

  it('filters a large match before the page is taken', async () => {
    expect((await hits('from:zed common')).map((h) => h.message_id)).toEqual(['c7']);
    expect((await hits('from:zed')).map((h) => h.message_id)).toEqual(['c7']);
    expect((await hits('common no')).map((h) => h.message_id)).toEqual(Array.from({ length: 50 }, (_, i) => `c${many - 1 - i}`));
  });

  it('counts every hit of a large match', async () => {
    const { sql, params } = buildSearchCountSql(parseSearchQuery('common'), 'acc');
    expect((await db.select<{ count: number }>(sql, params))[0].count).toBe(many);
  });
});

// The recipients' index follows the messages as the message index does.
describe('a search by recipient', () => {
  const opened = useSearchStore();
  let db: SqlHandle;
  beforeAll(async () => {
    db = opened();
  });
  // In hit order: newest first.
  const run = (query: string) => hitsOf(db, query);

  it('finds a message by its recipients after they, or its date, change, and not after it is gone', async () => {
    await upsertMessage(messageRecord('r1', 't', { toAddresses: 'dora@example.org', date: 1_000 }), db);
    await upsertMessage(messageRecord('r2', 't', { toAddresses: null, date: 2_000 }), db);
    expect(await run('to:dora')).toEqual(['r1']);
    // Stored again as it was (a header refresh): still found, once.
    await upsertMessage(messageRecord('r1', 't', { toAddresses: 'dora@example.org', date: 1_000, isRead: true }), db);
    expect(await run('to:dora')).toEqual(['r1']);
    await db.execute("UPDATE messages SET to_addresses = 'erik@example.org' WHERE id = 'r1'", []);
    expect(await run('to:dora')).toEqual([]);
    expect(await run('to:erik')).toEqual(['r1']);
    await db.execute("UPDATE messages SET to_addresses = 'erik@example.org, dora@example.org' WHERE id = 'r2'", []);
    await db.execute("UPDATE messages SET date = 5000000 WHERE id = 'r1'", []);
    expect(await run('to:erik')).toEqual(['r1', 'r2']);
    await db.execute("UPDATE messages SET to_addresses = NULL WHERE id = 'r1'", []);
    expect(await run('to:erik')).toEqual(['r2']);
    await db.execute("DELETE FROM messages WHERE id = 'r2'", []);
    expect(await run('to:erik')).toEqual([]);
    expect(await run('to:dora')).toEqual([]);
    // Nothing left behind: the index answers only for rows it still holds.
    expect(await db.select("SELECT rowid FROM messages_fts_to WHERE messages_fts_to MATCH '\"example\"'", [])).toEqual([]);
  });
});

// Words under three letters: of ASCII letters and digits, the start of a
// word of the subject, sender or snippet; otherwise anywhere in them.
describe('a search for a short word', () => {
  const opened = useSearchStore();
  let db: SqlHandle;
  beforeAll(async () => {
    db = opened();
    const rows: [string, Partial<Parameters<typeof messageRecord>[2]>][] = [
      ['start', { subject: 'About the Q3 plan' }],
      ['end', { subject: 'Re: ab' }],
      ['alone', { subject: 'AB' }],
      ['address', { fromAddress: 'ab@corp.com' }],
      ['name', { fromName: 'Abe Lincoln' }],
      ['snippet', { snippet: 'see the x-ab part' }],
      ['inside', { subject: 'grab this' }],
      ['body', { bodyText: 'ab only in the body' }],
      ['accent', { subject: 'Un idéal' }],
      ['unread', { subject: 'ab again', isRead: false }],
    ];
    for (const [i, [id, fields]] of rows.entries()) {
      await upsertMessage(messageRecord(id, 't', { subject: 'none', fromName: 'none', fromAddress: 'n@n.n', snippet: 'none', isRead: true, date: 1_000 + i, ...fields }), db);
    }
  });
  const run = (query: string) => hitsOf(db, query);

  it.each([
    // Newest first; "grab" holds the letters but no word starts with them.
    ['ab', ['unread', 'snippet', 'name', 'address', 'alone', 'end', 'start']],
    ['AB is:unread', ['unread']],
    ['q3', ['start']],
    ['q', ['start']],
    ['ab q3', ['start']],
    ['zq', []],
    // Accented words and signs are still found anywhere.
    ['éa', ['accent']],
    ['b%', []],
    ['-a', ['snippet']],
    // Quotes are the word's own characters or a phrase's marks, never SQL.
    ["a'", []],
    ['"b', []],
    ['"ab"', ['unread', 'snippet', 'name', 'address', 'alone', 'end', 'start']],
    // Beside a longer word, the longer word's index leads and the short one
    // is tested as before, anywhere.
    ['ab this', ['inside']],
    // A short sender or subject: the start of a word of those columns.
    ['from:ab', ['name', 'address']],
    ['from:AB q3', []],
    ['from:li', ['name']],
    ['from:co', ['address']],
    ['subject:ab', ['unread', 'alone', 'end', 'start']],
    ['subject:ab q3', ['start']],
    ['subject:ra', []],
    // With LIKE's wildcards, still LIKE's test anywhere.
    ['subject:a%', ['unread', 'accent', 'inside', 'alone', 'end', 'start']],
  ])('%j finds %j', async (query, expected) => {
    expect(await run(query)).toEqual(expected);
  });

  it('the count form counts what the listing lists', async () => {
    const { sql, params } = buildSearchCountSql(parseSearchQuery('ab'), 'acc');
    expect((await db.select<{ count: number }>(sql, params))[0].count).toBe(7);
  });

  it('follows changes and deletions of the messages', async () => {
    await upsertMessage(messageRecord('later', 't', { subject: 'Hi there', date: 5_000 }), db);
    expect(await run('hi')).toEqual(['later']);
    await upsertMessage(messageRecord('later', 't', { subject: 'Hi there', date: 5_000, isStarred: true }), db);
    expect(await run('hi')).toEqual(['later']);
    await db.execute("UPDATE messages SET subject = 'Hello' WHERE id = 'later'", []);
    expect(await run('hi')).toEqual([]);
    expect(await run('he')).toEqual(['later']);
    await db.execute("DELETE FROM messages WHERE id = 'later'", []);
    expect(await run('he')).toEqual([]);
    expect(await db.select("SELECT rowid FROM messages_fts_words WHERE messages_fts_words MATCH '\"he\"*'", [])).toEqual([]);
  });
});

describe('the plan of a search', () => {
  useStoreHost();
  let db: SqlHandle;
  beforeAll(async () => {
    db = await (await migratedAccess()).getDb();
  });
  const plan = async (query: string) => {
    const { sql, params } = buildSearchSql(parseSearchQuery(query), 'acc', 50);
    return (await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${sql}`, params)).map((r) => r.detail);
  };

  it('walks the hits to count them once for both arms', async () => {
    const lines = await plan('invoice');
    expect(lines.filter((l) => l.startsWith('MATERIALIZE few'))).toHaveLength(1);
    expect(lines.filter((l) => l.includes('SCAN messages_fts VIRTUAL TABLE'))).toHaveLength(3);
  });

  it.each([
    ['to:carol', 'messages_fts_to'],
    ['ab', 'messages_fts_words'],
    ['from:al is:unread', 'messages_fts_words'],
  ])('looks %j up in %s, not in every message', async (query, index) => {
    const lines = await plan(query);
    expect(lines.filter((l) => l.includes(`SCAN ${index} VIRTUAL TABLE`))).toHaveLength(1);
    expect(lines.filter((l) => /SCAN m\b/.test(l))).toEqual([]);
  });

  it('joins each full-text hit to its message by row id', async () => {
    const lines = await plan('invoice');
    expect(lines.filter((l) => l.includes('SEARCH m USING INTEGER PRIMARY KEY (rowid=?)'))).toHaveLength(2);
    expect(lines.filter((l) => /SCAN m\b/.test(l))).toEqual([]);
  });
});
