// Store benchmark: builds a database of N messages in T threads through the
// real SQL bridge (orvalix-testhost) and prints the figures of bench/README.md.
//   ORVALIX_TESTHOST=build/orvalix-testhost npx vite-node bench/store/run.ts [messages] [threads]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTransport } from '../../ui/shell/invoke';
import { Testhost } from '../../ui/shell/testhost';
import { openBridgeConnection } from '../../ui/store/bridge';
import { createDbAccess, type DbAccess } from '../../ui/store/db';
import { applyMigrations } from '../../ui/store/migrate';
import { MIGRATIONS } from '../../ui/store/migrations';
import { FTS_MESSAGE_JOIN } from '../../ui/store/searchIndex';
import type { SqlHandle } from '../../ui/store/types';
import { getThreadsForCategory, getThreadsForLabel } from '../../ui/store/threads';
import { generate, type BenchThread } from './generate';
import { ingest } from './ingest';

const messageCount = Number(process.argv[2] ?? 100_000);
const threadCount = Number(process.argv[3] ?? 30_000);
// The list statements' shape: newest message's sender by a correlated
// lookup, grouped so each thread is listed once, pinned first, newest first.
const LIST_COLUMNS = `t.*, m.from_name, m.from_address FROM threads t
  LEFT JOIN messages m ON m.account_id = t.account_id AND m.thread_id = t.id
    AND m.date = (SELECT MAX(date) FROM messages WHERE account_id = t.account_id AND thread_id = t.id)`;
const LISTS: { name: string; sql: string; values: string[] }[] = [
  { name: 'all threads', sql: `SELECT ${LIST_COLUMNS} WHERE t.account_id = $1 GROUP BY t.account_id, t.id ORDER BY t.is_pinned DESC, t.last_message_at DESC LIMIT 50 OFFSET 0`, values: ['acc'] },
  ...['INBOX', 'UNREAD', 'Label_travel'].map((label) => ({
    name: `label ${label}`,
    sql: `SELECT ${LIST_COLUMNS} JOIN thread_labels tl ON tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = $2
      WHERE t.account_id = $1 GROUP BY t.account_id, t.id ORDER BY t.is_pinned DESC, t.last_message_at DESC LIMIT 50 OFFSET 0`,
    values: ['acc', label],
  })),
  {
    name: 'category Primary',
    sql: `SELECT ${LIST_COLUMNS} JOIN thread_labels tl ON tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX'
      LEFT JOIN thread_categories tc ON tc.account_id = t.account_id AND tc.thread_id = t.id
      WHERE t.account_id = $1 AND (tc.category = $2 OR tc.category IS NULL)
      GROUP BY t.account_id, t.id ORDER BY t.is_pinned DESC, t.last_message_at DESC LIMIT 50 OFFSET 0`,
    values: ['acc', 'Primary'],
  },
  ...['Updates', 'Social'].map((category) => ({
    name: `category ${category}`,
    sql: `SELECT ${LIST_COLUMNS} JOIN thread_labels tl ON tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX'
      JOIN thread_categories tc ON tc.account_id = t.account_id AND tc.thread_id = t.id AND tc.category = $2
      WHERE t.account_id = $1 GROUP BY t.account_id, t.id ORDER BY t.is_pinned DESC, t.last_message_at DESC LIMIT 50 OFFSET 0`,
    values: ['acc', category],
  })),
  {
    name: 'search "roadmap hiring"',
    sql: `SELECT m.id, m.thread_id FROM ${FTS_MESSAGE_JOIN}
      WHERE messages_fts MATCH $1 AND m.account_id = $2 ORDER BY rank LIMIT 50`,
    values: ['"roadmap hiring"', 'acc'],
  },
];

// The store's own list functions (page first through idx_threads_pinned,
// then the newest sender of each of its rows).
const STORE_LISTS: { name: string; run: (db: SqlHandle) => Promise<unknown[]> }[] = [
  { name: 'all threads', run: (db) => getThreadsForLabel('acc', null, 50, 0, db) },
  ...['INBOX', 'UNREAD', 'Label_travel'].map((label) => ({
    name: `label ${label}`,
    run: (db: SqlHandle) => getThreadsForLabel('acc', label, 50, 0, db),
  })),
  ...['Primary', 'Updates', 'Social'].map((category) => ({
    name: `category ${category}`,
    run: (db: SqlHandle) => getThreadsForCategory('acc', category, 50, 0, db),
  })),
];

async function timeStoreLists(db: SqlHandle) {
  const out: { name: string; ms: number; rows: number }[] = [];
  for (const list of STORE_LISTS) {
    await list.run(db);
    const runs: number[] = [];
    let rows = 0;
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      rows = (await list.run(db)).length;
      runs.push(performance.now() - t0);
    }
    runs.sort((a, b) => a - b);
    out.push({ name: list.name, ms: runs[2], rows });
  }
  // The transport's share of a page: the first page's 50 rows and columns
  // again, picked by row id, so SQLite's part is next to nothing.
  const pageIds = (await db.select<{ rowid: number }>(
    "SELECT rowid FROM threads WHERE account_id = 'acc' ORDER BY is_pinned DESC, last_message_at DESC LIMIT 50",
    [],
  )).map((r) => r.rowid);
  const byRowid = `SELECT t.*, 'Sender Name' AS from_name, 'sender@example.org' AS from_address FROM threads t
    WHERE t.rowid IN (${pageIds.map((_, i) => `$${i + 1}`).join(', ')})`;
  await db.select(byRowid, pageIds);
  const runs: number[] = [];
  for (let i = 0; i < 5; i++) {
    const t0 = performance.now();
    await db.select(byRowid, pageIds);
    runs.push(performance.now() - t0);
  }
  out.push({ name: 'reference: the same 50 rows by row id (transport)', ms: median(runs), rows: pageIds.length });
  return out;
}

// SQLite alone, without the bridge: the same one-row flag changes run by
// Debian's sqlite3 shell on the same file, one statement per row in one
// transaction, each prepared afresh as the bridge does. The shell's start-up
// is timed apart and taken off.
function shellPerRowMs(file: string, ids: string[]): number {
  const run = (script: string) => {
    const t0 = performance.now();
    const r = spawnSync('sqlite3', [file], { input: script, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
    return performance.now() - t0;
  };
  const quote = (v: string) => `'${v.replaceAll("'", "''")}'`;
  const updates = ids.map((id) => `UPDATE messages SET is_read = 1 - is_read WHERE account_id = 'acc' AND id = ${quote(id)};`);
  const runs: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    const empty = run('BEGIN;\nCOMMIT;\n');
    runs.push((run(`BEGIN;\n${updates.join('\n')}\nCOMMIT;\n`) - empty) / ids.length);
  }
  return median(runs);
}

// Read-flag changes, one row per statement inside one transaction (as a
// "mark thread read" does), timed per row; beside them, in the same run, the
// two references that split that cost: the same rows changed by a few
// batched statements (the SQLite work, with whatever trigger fires, and
// almost no transport), and a trivial statement per row (the bridge's round
// trip alone). Each form runs `rounds` times in turn; the median counts.
const READ_FLAG_ROWS = 2000;
const IN_CHUNK = 500; // ids per batched statement, far below SQLite's parameter limit
const ROUNDS = 5;

interface ReadFlagFigures {
  perRowMs: number; // one UPDATE per row
  batchedMs: number; // UPDATE … WHERE id IN (…), per row
  roundTripMs: number; // SELECT 1, per statement
  indexedBatchedMs: number; // batched UPDATE of an indexed column (the full-text trigger fires), per row
  shellMs: number; // one UPDATE per row in the sqlite3 shell: SQLite alone
  changed: number; // rows the per-row form changed in one round (a check that it hit them all)
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function perRowTimed(access: DbAccess, rows: number, body: (tx: SqlHandle, i: number) => Promise<number>) {
  let changed = 0;
  const t0 = performance.now();
  await access.withTransaction(async (tx) => {
    for (let i = 0; i < rows; i++) changed += await body(tx, i);
  });
  return { ms: (performance.now() - t0) / rows, changed };
}

function chunks<T>(list: T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

async function timeReadFlags(access: DbAccess, file: string, withFts: boolean): Promise<ReadFlagFigures> {
  const db = await access.getDb();
  const ids = (await db.select<{ id: string }>('SELECT id FROM messages ORDER BY rowid LIMIT $1', [READ_FLAG_ROWS])).map((r) => r.id);
  const inList = (n: number) => Array.from({ length: n }, (_, i) => `$${i + 2}`).join(', ');
  const batched = async (set: string) => {
    const t0 = performance.now();
    await access.withTransaction(async (tx) => {
      for (const chunk of chunks(ids, IN_CHUNK)) {
        await tx.execute(`UPDATE messages SET ${set} WHERE account_id = $1 AND id IN (${inList(chunk.length)})`, ['acc', ...chunk]);
      }
    });
    return (performance.now() - t0) / ids.length;
  };
  const perRow: number[] = [];
  const batch: number[] = [];
  const roundTrip: number[] = [];
  let changed = 0;
  for (let round = 0; round < ROUNDS; round++) {
    const r = await perRowTimed(access, ids.length, async (tx, i) =>
      (await tx.execute("UPDATE messages SET is_read = 1 - is_read WHERE account_id = 'acc' AND id = $1", [ids[i]])).rowsAffected,
    );
    perRow.push(r.ms);
    changed = r.changed;
    batch.push(await batched('is_read = 1 - is_read'));
    roundTrip.push((await perRowTimed(access, ids.length, async (tx) => (await tx.select('SELECT 1', [])).length)).ms);
  }
  // Naming an indexed column makes the update trigger fire even though the
  // value stays the same: the cost migration 25 keeps away from flag changes.
  // Fewer rows, as each one rewrites its full-text entry.
  const indexed: number[] = [];
  if (withFts) {
    const saved = ids.splice(IN_CHUNK);
    for (let round = 0; round < 3; round++) indexed.push(await batched('snippet = snippet'));
    ids.push(...saved);
  }
  return {
    perRowMs: median(perRow),
    batchedMs: median(batch),
    roundTripMs: median(roundTrip),
    indexedBatchedMs: indexed.length ? median(indexed) : NaN,
    shellMs: shellPerRowMs(file, ids),
    changed,
  };
}

async function timeLists(db: SqlHandle, withFts: boolean) {
  const out: { name: string; ms: number; rows: number }[] = [];
  for (const list of LISTS) {
    if (!withFts && list.name.startsWith('search')) continue;
    await db.select(list.sql, list.values); // warm the page cache once
    const runs: number[] = [];
    let rows = 0;
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      rows = (await db.select(list.sql, list.values)).length;
      runs.push(performance.now() - t0);
    }
    runs.sort((a, b) => a - b);
    out.push({ name: list.name, ms: runs[2], rows });
  }
  return out;
}

// The bridge makes its data folder below XDG_DATA_HOME on the first load.
function databaseFile(dataHome: string, file: string): string {
  for (const entry of readdirSync(dataHome, { recursive: true, encoding: 'utf8' })) {
    if (entry.endsWith(file)) return join(dataHome, entry);
  }
  throw new Error(`no ${file} below ${dataHome}`);
}

async function variant(dataHome: string, name: string, withFts: boolean, threads: BenchThread[]) {
  const access = createDbAccess(openBridgeConnection, `sqlite:${name}.db`);
  await applyMigrations(access, MIGRATIONS, quiet);
  const db = await access.getDb();
  // A kept data folder (ORVALIX_BENCH_DATA) already holds the mailbox of an
  // earlier run with the same arguments: only the timings run again.
  const stored = await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM messages WHERE account_id = 'acc'", []);
  let seconds = NaN;
  if (stored[0].n !== messageCount) {
    await db.execute("INSERT INTO accounts (id, email) VALUES ('acc', 'me@example.org')", []);
    if (!withFts) {
      for (const trigger of ['messages_ai', 'messages_ad', 'messages_au']) await db.execute(`DROP TRIGGER ${trigger}`, []);
    }
    seconds = await ingest(access, threads);
  }
  const file = databaseFile(dataHome, `${name}.db`);
  const bytes = statSync(file).size;
  const lists = await timeLists(db, withFts);
  const storeLists = await timeStoreLists(db);
  const readFlags = await timeReadFlags(access, file, withFts);
  return { seconds, bytes, lists, storeLists, readFlags };
}

async function main() {
  const threads = generate(messageCount, threadCount);
  const textBytes = threads.reduce(
    (sum, t) => sum + t.messages.reduce((s, m) => s + Buffer.byteLength(m.bodyText) + Buffer.byteLength(m.bodyHtml) + Buffer.byteLength(m.subject) + Buffer.byteLength(m.snippet), 0),
    0,
  );
  const kept = process.env.ORVALIX_BENCH_DATA;
  const dataHome = kept ?? mkdtempSync(join(tmpdir(), 'orvalix-bench-'));
  const host = new Testhost({ env: { ...process.env, XDG_DATA_HOME: dataHome } });
  const restore = setTransport(host);
  try {
    console.log(`${messageCount} messages in ${threadCount} threads; text ${(textBytes / 1e6).toFixed(1)} MB (bodies as text and HTML, subjects, snippets)`);
    const only = process.env.ORVALIX_BENCH_ONLY; // "with-fts" or "without-fts"
    for (const [name, withFts] of [['with-fts', true], ['without-fts', false]] as const) {
      if (only && only !== name) continue;
      const r = await variant(dataHome, name, withFts, threads);
      const ingestText = Number.isNaN(r.seconds) ? 'ingest reused from the kept folder' : `ingest ${r.seconds.toFixed(1)} s = ${Math.round(messageCount / r.seconds)} messages/s`;
      console.log(`\n${name}: ${ingestText}; database ${(r.bytes / 1e6).toFixed(1)} MB = ${(r.bytes / textBytes).toFixed(2)} x text`);
      for (const l of r.lists) console.log(`  first page, ${l.name}: ${l.ms.toFixed(1)} ms (${l.rows} rows)`);
      for (const l of r.storeLists) console.log(`  store function, first page, ${l.name}: ${l.ms.toFixed(2)} ms (${l.rows} rows)`);
      const f = r.readFlags;
      console.log(`  read-flag update, one statement per row: ${f.perRowMs.toFixed(3)} ms per row (${f.changed} of ${READ_FLAG_ROWS} rows changed)`);
      console.log(`  read-flag update, batched by ${IN_CHUNK}: ${f.batchedMs.toFixed(4)} ms per row = ${(f.batchedMs / f.perRowMs).toFixed(3)} x per-row`);
      console.log(`  read-flag update, one statement per row in the sqlite3 shell (SQLite alone): ${f.shellMs.toFixed(4)} ms per row = ${(f.shellMs / f.perRowMs).toFixed(3)} x per-row`);
      console.log(`  round trip, SELECT 1: ${f.roundTripMs.toFixed(3)} ms per statement = ${(f.roundTripMs / f.perRowMs).toFixed(3)} x per-row`);
      console.log(`  per-row rest (per-row - round trip): ${(f.perRowMs - f.roundTripMs).toFixed(4)} ms = ${((f.perRowMs - f.roundTripMs) / f.batchedMs).toFixed(2)} x batched`);
      if (!Number.isNaN(f.indexedBatchedMs)) {
        console.log(`  batched update naming an indexed column (trigger fires): ${f.indexedBatchedMs.toFixed(4)} ms per row = ${(f.indexedBatchedMs / f.batchedMs).toFixed(1)} x batched read flag`);
      }
    }
  } finally {
    restore();
    await host.close();
    if (!kept) rmSync(dataHome, { recursive: true, force: true });
  }
}

await main();
