// The search box's search on the real store: what users type must find its
// messages, whatever characters the full-text engine would read as syntax.
import { beforeAll, describe, expect, it } from 'vitest';
import { upsertMessage } from '../../store/messages';
import { freshAccess, migratedAccess, useStoreHost } from '../../store/testing/host';
import { messageRecord, seedAccount, threadRecord } from '../../store/testing/mail';
import { upsertThread } from '../../store/threads';
import type { SqlHandle } from '../../store/types';
import { searchMessages, searchQueryOf, searchRowsToThreads } from './searchMessages';
import { freeTextTerms } from './searchSql';

describe('free text terms', () => {
  it.each([
    ['alice@example.com', '"alice@example.com"', []],
    ['foo-bar body_text:x', '"foo-bar" "body_text:x"', []],
    ['"quarterly report" draft', '"quarterly report" "draft"', []],
    ['Q3 50% plan', '"50%" "plan"', ['Q3']],
    ['say "hi', '"say"', ['hi']],
    ['a"b"c', '"a""b""c"', []],
    ['NOT AND OR', '"NOT" "AND"', ['OR']],
    ['ab', null, ['ab']],
  ])('%j', (text, match, short) => {
    expect(freeTextTerms(text)).toEqual({ match, short });
  });

  it('an operator that adds nothing leaves the whole query as text', () => {
    expect(searchQueryOf('has:pdf')).toEqual({ freeText: 'has:pdf' });
    expect(searchQueryOf('   ')).toBeNull();
    expect(searchQueryOf('is:unread')).toEqual({ freeText: '', isUnread: true });
  });
});

describe('searchMessages', () => {
  useStoreHost();
  let db: SqlHandle;
  beforeAll(async () => {
    db = await (await migratedAccess()).getDb();
    await seedAccount(db);
    await seedAccount(db, 'acc2');
    const messages = [
      messageRecord('alice', 't-alice', { fromAddress: 'alice@example.com', fromName: 'Alice', subject: 'Hello there', date: 10 }),
      messageRecord('hyphen', 't-hyphen', { subject: 'The foo-bar release', date: 20 }),
      messageRecord('column', 't-column', { bodyText: 'set body_text:x in the config', date: 30 }),
      messageRecord('phrase', 't-phrase', { bodyText: 'the quarterly report is late', date: 40 }),
      messageRecord('apart', 't-apart', { bodyText: 'report for the quarterly meeting', date: 50 }),
      messageRecord('q3', 't-q3', { subject: 'Q3 numbers', date: 60 }),
      messageRecord('pct', 't-pct', { subject: 'Save 5% today', snippet: 'sale', date: 70 }),
      messageRecord('pct-no', 't-pct-no', { subject: 'Save 50 today', snippet: 'sale', date: 80 }),
      messageRecord('short-body', 't-short-body', { bodyText: 'zq only in the body', date: 90 }),
      messageRecord('pdf', 't-pdf', { bodyText: 'convert it with has:pdf please', date: 100 }),
      messageRecord('quote', 't-quote', { subject: 'He said "wow" loudly', date: 110 }),
      messageRecord('other-account', 't-x', { accountId: 'acc2', subject: 'Hello there', fromAddress: 'alice@example.com', date: 120 }),
    ];
    for (const m of messages) {
      await upsertThread(threadRecord(m.threadId, { accountId: m.accountId, lastMessageAt: m.date }), db);
      await upsertMessage(m, db);
    }
  });

  const ids = async (query: string, accountId: string | null = 'acc') =>
    (await searchMessages(query, accountId, 50, db)).map((r) => r.message_id).sort();

  it.each([
    ['alice@example.com', ['alice']],
    ['foo-bar', ['hyphen']],
    ['body_text:x', ['column']],
    // A typed phrase stays a phrase; the bare words match in any order.
    ['"quarterly report"', ['phrase']],
    ['quarterly report', ['apart', 'phrase']],
    ['q3', ['q3']],
    // "%" is the word's own character, not a wildcard.
    ['5%', ['pct']],
    ['5% sale', ['pct']],
    // Short words are looked up in subjects, senders and snippets only.
    ['zq', []],
    ['has:pdf', ['pdf']],
    ['"wow', ['quote']],
    ['from:alice hello', ['alice']],
    ['from:alice', ['alice']],
    ['', []],
  ])('%j finds %j', async (query, expected) => {
    expect(await ids(query)).toEqual(expected);
  });

  it('covers every account without one, and keeps to the account with one', async () => {
    expect(await ids('alice@example.com', null)).toEqual(['alice', 'other-account']);
    expect(await ids('alice@example.com', 'acc2')).toEqual(['other-account']);
  });

  it('honours the limit', async () => {
    expect(await searchMessages('save', 'acc', 1, db)).toHaveLength(1);
  });

  it('hits become their threads, one per thread, in hit order', async () => {
    const hits = await searchMessages('quarterly', 'acc', 50, db);
    const threads = await searchRowsToThreads(hits, db);
    expect(threads.map((t) => t.id)).toEqual(hits.map((h) => h.thread_id));
    expect(new Set(threads.map((t) => t.id)).size).toBe(threads.length);
  });

  it('fails when the database cannot run the search', async () => {
    // A database without the schema: the statement cannot run.
    const bare = await freshAccess().getDb();
    await expect(searchMessages('invoice', 'acc', 50, bare)).rejects.toThrow(/no such table/);
  });
});
