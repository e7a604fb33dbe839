import { beforeAll, describe, expect, it } from 'vitest';
import { FTS_MESSAGE_JOIN } from './searchIndex';
import { applyMigrations } from './migrate';
import { MIGRATIONS } from './migrations';
import { migratedAccess, quietLog, useStoreHost } from './testing/host';
import { insertRow } from './testing/seed';
import type { SqlHandle } from './types';

useStoreHost();

let db: SqlHandle;
beforeAll(async () => {
  db = await (await migratedAccess()).getDb();
  await insertRow(db, 'accounts', { id: 'a', email: 'a@example.org' });
  await insertRow(db, 'threads', { id: 't', account_id: 'a' });
});

// Compares the index with the messages table itself, not only with itself.
const integrityCheck = () => db.execute("INSERT INTO messages_fts (messages_fts, rank) VALUES ('integrity-check', 1)", []);

const search = async (text: string) =>
  (
    await db.select<{ id: string }>(
      `SELECT m.id FROM ${FTS_MESSAGE_JOIN} WHERE messages_fts MATCH $1 ORDER BY rank, m.id`,
      [`"${text}"`],
    )
  ).map((r) => r.id);

// The upsert shape the message functions use: never INSERT OR REPLACE, which
// deletes the old row without running the delete trigger.
const upsert = (id: string, subject: string, body: string | null) =>
  db.execute(
    `INSERT INTO messages (id, account_id, thread_id, subject, from_name, from_address, body_text, snippet, date)
     VALUES ($1, 'a', 't', $2, 'Jane Roe', 'jane@example.org', $3, $2, 1)
     ON CONFLICT (account_id, id) DO UPDATE SET subject = $2, body_text = COALESCE($3, body_text), snippet = $2`,
    [id, subject, body],
  );

describe('the full-text index', () => {
  it('follows inserts, upserts and deletes', async () => {
    await upsert('m1', 'Quarterly report', 'numbers for the board');
    await upsert('m2', 'Lunch', 'see you at noon');
    await integrityCheck();
    expect(await search('board')).toEqual(['m1']);

    await upsert('m1', 'Quarterly report v2', 'revised figures');
    await integrityCheck();
    expect(await search('revised')).toEqual(['m1']);
    expect(await search('board')).toEqual([]);
    // A null body keeps the old one, and the index keeps its terms.
    await upsert('m2', 'Lunch moved', null);
    expect(await search('noon')).toEqual(['m2']);

    await db.execute('DELETE FROM messages WHERE id = $1', ['m1']);
    await integrityCheck();
    expect(await search('revised')).toEqual([]);
    expect(await search('jane@exa')).toEqual(['m2']);
  });

  it('matches any substring of three or more characters, in any case', async () => {
    await upsert('m3', 'Invoice', 'Reference XK-4711 attached');
    expect(await search('k-47')).toEqual(['m3']);
    expect(await search('REFER')).toEqual(['m3']);
  });

  it('goes with the messages of a deleted thread', async () => {
    await insertRow(db, 'threads', { id: 't2', account_id: 'a' });
    await insertRow(db, 'messages', { id: 'm9', account_id: 'a', thread_id: 't2', subject: 'ephemeral', date: 2 });
    await db.execute('DELETE FROM threads WHERE id = $1', ['t2']);
    await integrityCheck();
    expect(await search('ephemeral')).toEqual([]);
  });

  it('moves an entry whose date changes, and keeps any date', async () => {
    await upsert('m4', 'Dated', 'moving target');
    await db.execute('UPDATE messages SET date = $1 WHERE id = $2', [1_700_000_000_000, 'm4']);
    await integrityCheck();
    expect(await search('moving target')).toEqual(['m4']);
    // Before 1970, far past 2106, and a real number: each still indexed.
    for (const [id, date] of [['old', -5_000], ['far', 9e15], ['real', 1_700_000_000_123.5]] as const) {
      await insertRow(db, 'messages', { id, account_id: 'a', thread_id: 't', subject: `stamp ${id}`, date });
    }
    await integrityCheck();
    expect(await search('stamp')).toEqual(['far', 'old', 'real']);
  });

  // What the integrity check sees when the index and the table disagree.
  it('reports an index that no longer matches the table', async () => {
    await db.execute('DROP TRIGGER messages_au', []);
    await upsert('m2', 'Lunch cancelled', 'no lunch today');
    await expect(integrityCheck()).rejects.toMatch(/malformed/);
  });
});

describe('a store indexed before', () => {
  it('is indexed again when the index is keyed by date', async () => {
    const keyedAt = 29;
    const access = await migratedAccess(keyedAt - 1);
    const old = await access.getDb();
    await insertRow(old, 'accounts', { id: 'a', email: 'a@example.org' });
    await insertRow(old, 'threads', { id: 't', account_id: 'a' });
    await insertRow(old, 'messages', { id: 'early', account_id: 'a', thread_id: 't', subject: 'kept from before', date: 1_600_000_000_000 });
    await applyMigrations(access, MIGRATIONS, quietLog);
    const found = await old.select<{ id: string }>(
      `SELECT m.id FROM ${FTS_MESSAGE_JOIN} WHERE messages_fts MATCH $1`,
      ['"from before"'],
    );
    expect(found.map((r) => r.id)).toEqual(['early']);
    await old.execute("INSERT INTO messages_fts (messages_fts, rank) VALUES ('integrity-check', 1)", []);
  });
});
