// Search benchmark: the store benchmark's mailbox (100,000 messages) in the
// real program's database and, the same mail, as a Maildir indexed by
// notmuch. Each query is answered top-50 by the program's search statement
// (what searchMessages runs, sent through the page's SQL bridge in the real
// program), by `notmuch search --limit=50` and by notmuch opened once in a
// process of its own (notmuch_open.py, which needs python3-notmuch2), in the
// same run. Also times a
// 1 MB HTML message from the route change until its frame is laid out.
//   bench/search/run.sh build/orvalix [messages] [threads]
// ORVALIX_BENCH_DATA=<folder> keeps the database and the Maildir there and
// reuses them on the next run of the same size.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Program, freshHome, waitUntil } from '../../tests/e2e/harness';
import { setTransport } from '../../ui/shell/invoke';
import { Testhost } from '../../ui/shell/testhost';
import { openBridgeConnection } from '../../ui/store/bridge';
import { createDbAccess } from '../../ui/store/db';
import { applyMigrations } from '../../ui/store/migrate';
import { MIGRATIONS } from '../../ui/store/migrations';
import { searchQueryOf } from '../../ui/views/search/searchMessages';
import { buildSearchSql } from '../../ui/views/search/searchSql';
import { generate, type BenchThread } from '../store/generate';
import { ingest } from '../store/ingest';

const messageCount = Number(process.argv[2] ?? 100_000);
const threadCount = Number(process.argv[3] ?? 30_000);
const RUNS = 5;

// Our query and notmuch's for the same question. notmuch keeps addresses
// under its from:/to: prefixes, so the bare address is asked as from: there.
const QUERIES: { name: string; ours: string; notmuch: string }[] = [
  { name: 'rare word (one thread\'s number)', ours: '12345', notmuch: '12345' },
  // Every trigram of it is in most messages, but they never meet.
  { name: 'word no message has, of common trigrams', ours: 'budgetinvoice', notmuch: 'budgetinvoice' },
  { name: 'common word', ours: 'invoice', notmuch: 'invoice' },
  { name: 'address', ours: 'grace@example.org', notmuch: 'from:grace@example.org' },
  { name: 'two words', ours: 'budget roadmap', notmuch: 'budget roadmap' },
  { name: 'from: and a word', ours: 'from:grace invoice', notmuch: 'from:grace invoice' },
  // Beyond the target set: searches without a full-text word, which walk the
  // whole account when nothing matches.
  { name: 'sender only, no such sender', ours: 'from:nobody', notmuch: 'from:nobody' },
  { name: 'recipient only, no such recipient', ours: 'to:nobody', notmuch: 'to:nobody' },
  { name: 'word under three letters, no hit', ours: 'ab', notmuch: 'ab' },
  { name: 'word under three letters, many hits', ours: 'an', notmuch: 'an' },
];

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// ---- the program's database -------------------------------------------------

async function buildDatabase(dataHome: string, threads: BenchThread[]): Promise<void> {
  const host = new Testhost({ env: { ...process.env, XDG_DATA_HOME: dataHome } });
  const restore = setTransport(host);
  try {
    const access = createDbAccess(openBridgeConnection, 'sqlite:tamsel.db');
    // A kept store from an earlier run takes the newer migrations first (a
    // rebuild of the full-text index among them): timed, as a user's first
    // start after an update waits for them.
    const ran: string[] = [];
    const migrating = performance.now();
    const log = { info: (line: string) => void (line.startsWith('Running') && ran.push(line)), warn: () => {} };
    await applyMigrations(access, MIGRATIONS, log);
    if (ran.length > 0) console.log(`${ran.join('; ')}: ${((performance.now() - migrating) / 1000).toFixed(1)} s`);
    const db = await access.getDb();
    // The big message of an earlier run is not part of the mailbox.
    const [{ n }] = await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM messages WHERE account_id = 'acc' AND thread_id <> 'big'", []);
    if (n === messageCount) return;
    await db.execute("INSERT OR IGNORE INTO accounts (id, email, provider, is_active) VALUES ('acc', 'me@example.org', 'imap', 1)", []);
    const started = performance.now();
    await ingest(access, threads);
    console.log(`store ingest: ${((performance.now() - started) / 1000).toFixed(1)} s`);
  } finally {
    restore();
    await host.close();
  }
}

// ---- the same mail as a Maildir, indexed by notmuch ----------------------

const rfc822Date = (ms: number) => new Date(ms).toUTCString().replace('GMT', '+0000');

function writeMaildir(root: string, threads: BenchThread[]): void {
  const cur = join(root, 'mail', 'cur');
  for (const sub of ['cur', 'new', 'tmp']) mkdirSync(join(root, 'mail', sub), { recursive: true });
  if (readdirSync(cur).length === messageCount) return;
  let n = 0;
  for (const t of threads) {
    const first = t.messages[0];
    for (const m of t.messages) {
      const headers = [
        `From: ${m.fromName} <${m.fromAddress}>`,
        `To: ${m.to}`,
        `Subject: ${m.subject}`,
        `Date: ${rfc822Date(m.date)}`,
        `Message-ID: <${m.id}@bench.example>`,
        ...(m === first ? [] : [`In-Reply-To: <${first.id}@bench.example>`, `References: <${first.id}@bench.example>`]),
        'MIME-Version: 1.0',
        'Content-Type: text/plain; charset=utf-8',
      ];
      writeFileSync(join(cur, `${m.date}.${n++}.bench:2,S`), `${headers.join('\r\n')}\r\n\r\n${m.bodyText}\r\n`);
    }
  }
}

function notmuchEnv(root: string): NodeJS.ProcessEnv {
  const config = join(root, 'notmuch-config');
  writeFileSync(
    config,
    `[database]\npath=${join(root, 'mail')}\n[user]\nname=Me\nprimary_email=me@example.org\n[new]\ntags=inbox;\nignore=\n[search]\nexclude_tags=\n[maildir]\nsynchronize_flags=false\n`,
  );
  return { ...process.env, NOTMUCH_CONFIG: config };
}

function notmuchIndex(root: string, env: NodeJS.ProcessEnv): void {
  if (existsSync(join(root, 'mail', '.notmuch'))) {
    const count = Number(execFileSync('notmuch', ['count', '*'], { env, encoding: 'utf8' }).trim());
    if (count === messageCount) return;
  }
  const started = performance.now();
  execFileSync('notmuch', ['new', '--quiet'], { env, stdio: 'inherit' });
  console.log(`notmuch new: ${((performance.now() - started) / 1000).toFixed(1)} s`);
}

function timeNotmuch(query: string, env: NodeJS.ProcessEnv): { ms: number; lines: number } {
  const once = () => {
    const started = performance.now();
    const run = spawnSync('notmuch', ['search', '--limit=50', query], { env, encoding: 'utf8' });
    const ms = performance.now() - started;
    if (run.status !== 0) throw new Error(`notmuch search ${query} failed: ${run.stderr}`);
    return { ms, lines: run.stdout.split('\n').filter(Boolean).length };
  };
  once();
  const runs = Array.from({ length: RUNS }, once);
  return { ms: median(runs.map((r) => r.ms)), lines: runs[0].lines };
}

// The same queries with the database opened once in a process of its own
// (python3-notmuch2), as a client that keeps notmuch open asks them: no
// process start in the figure.
function notmuchOpenedOnce(root: string, queries: string[]): Map<string, { ms: number; threads: number }> {
  const script = join(dirname(fileURLToPath(import.meta.url)), 'notmuch_open.py');
  const run = spawnSync('/usr/bin/python3', [script, join(root, 'mail'), String(RUNS), ...queries], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`notmuch opened once failed (python3-notmuch2 installed?): ${run.stderr}`);
  const lines = run.stdout.split('\n').filter(Boolean).map((l) => JSON.parse(l) as { query: string; ms: number; threads: number });
  return new Map(lines.map((l) => [l.query, { ms: l.ms, threads: l.threads }]));
}

// ---- in the real program --------------------------------------------------

async function timeOurs(program: Program, query: string): Promise<{ ms: number; rows: number }> {
  const parsed = searchQueryOf(query);
  if (!parsed) throw new Error(`empty query ${query}`);
  const { sql, params } = buildSearchSql(parsed, 'acc', 50);
  return timeStatement(program, sql, params);
}

// One statement through the page's SQL bridge, timed in the page.
async function timeStatement(program: Program, sql: string, params: unknown[], runCount = RUNS): Promise<{ ms: number; rows: number }> {
  const query = sql;
  const runs: { ms: number; rows: number }[] = [];
  for (let i = 0; i <= runCount; i++) {
    const r = await program.execAsync<{ ms?: number; rows?: number; error?: string }>(
      `const [query, values, done] = arguments;
       const send = (cmd, args) => window.__ORVALIX__.post(JSON.stringify({ cmd, args })).then(JSON.parse);
       (async () => {
         const db = await send('sql:load', { db: 'sqlite:tamsel.db' });
         const started = performance.now();
         const answer = await send('sql:select', { db, query, values });
         const ms = performance.now() - started;
         done({ ms, rows: answer.rows ? answer.rows.length : (Array.isArray(answer) ? answer.length : -1) });
       })().catch((e) => done({ error: String(e && e.message !== undefined ? e.message : e) }));`,
      sql,
      params,
    );
    if (r.error !== undefined) throw new Error(`${query} failed in the program: ${r.error}`);
    if (i > 0 || runCount === 0) runs.push({ ms: r.ms!, rows: r.rows! });
  }
  return { ms: median(runs.map((r) => r.ms)), rows: runs[0].rows };
}

function bigHtml(bytes: number): string {
  const parts: string[] = ['<div>'];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const row = `<table style="width:100%;border:1px solid #ccc"><tr><td><b>Item ${i}</b></td><td style="color:#333">report meeting invoice project budget review schedule update customer release design draft ${i}</td><td><a href="https://example.com/${i}">link</a></td></tr></table>\n`;
    parts.push(row);
    size += row.length;
  }
  parts.push('</div>');
  return parts.join('');
}

async function timeBigMessage(program: Program): Promise<{ bytes: number; runs: number[] }> {
  const html = bigHtml(1_000_000);
  const sql = async (query: string, values: unknown[]) => {
    const db = await program.invoke('sql:load', { db: 'sqlite:tamsel.db' });
    const done = await program.invoke('sql:execute', { db: db.value, query, values });
    if (!done.ok) throw new Error(done.error);
  };
  await sql(
    `INSERT OR REPLACE INTO threads (id, account_id, subject, snippet, last_message_at, message_count, is_read) VALUES ('big', 'acc', 'Big', 's', 1, 1, 1)`,
    [],
  );
  await sql('INSERT OR IGNORE INTO thread_labels (account_id, thread_id, label_id) VALUES ($1, $2, $3)', ['acc', 'big', 'INBOX']);
  await sql(
    `INSERT OR REPLACE INTO messages (id, account_id, thread_id, from_address, from_name, subject, snippet, date, body_html)
     VALUES ('big-1', 'acc', 'big', 'ada@example.org', 'Ada', 'Big', 's', 1, $1)`,
    [html],
  );
  const runs: number[] = [];
  for (let i = 0; i <= RUNS; i++) {
    // Away from the thread first, so each run opens it afresh.
    await program.exec(`location.hash = '#/mail/inbox'`);
    await waitUntil('the pane without the big message', () =>
      program.exec<boolean>(`return !document.querySelector('iframe[data-message-id="big-1"]')`),
    );
    const ms = await program.execAsync<number>(
      `const done = arguments[0];
       const started = performance.now();
       location.hash = '#/mail/inbox/thread/big';
       const check = () => {
         const f = document.querySelector('iframe[title="Email content"][data-message-id="big-1"]');
         const d = f && f.contentDocument;
         // Laid out: the document is written and the frame took its height.
         if (d && d.body && d.body.childElementCount > 0 && d.body.scrollHeight > 1000 && f.getBoundingClientRect().height > 1000) {
           done(performance.now() - started);
         } else requestAnimationFrame(check);
       };
       requestAnimationFrame(check);`,
    );
    if (i > 0) runs.push(ms);
  }
  return { bytes: html.length, runs };
}

async function main() {
  const kept = process.env.ORVALIX_BENCH_DATA;
  const root = kept ?? mkdtempSync(join(tmpdir(), 'orvalix-search-bench-'));
  const home = freshHome();
  const dataHome = join(root, 'data');
  mkdirSync(dataHome, { recursive: true });
  const threads = generate(messageCount, threadCount);
  console.log(`${messageCount} messages in ${threadCount} threads (the store benchmark's generator)`);
  await buildDatabase(dataHome, threads);
  writeMaildir(root, threads);
  const env = notmuchEnv(root);
  notmuchIndex(root, env);

  const program = await Program.start([], { ...home, XDG_DATA_HOME: dataHome });
  try {
    // Where its frames would hold the page's main thread (and every bridge
    // reply with it), the page stops its moving background a few seconds
    // after the start: the queries are timed after that.
    const isStill = () => program.exec<boolean>("return document.documentElement.classList.contains('still-background')");
    const still = await waitUntil('the moving background to stop', isStill, 15_000).catch(() => false);
    console.log(`moving background: ${still ? 'stopped by the page' : 'kept moving'}`);
    // The page's own start-up reads (the list, its counts, the smart
    // folders' counts) share the database's queue with the timed statements:
    // they start once a round trip has come back quickly three times in a row.
    const settling = performance.now();
    let quick = 0;
    while (quick < 3 && performance.now() - settling < 30_000) {
      const trip = await timeStatement(program, 'SELECT 1 AS one', [], 0);
      quick = trip.ms <= 2 ? quick + 1 : 0;
    }
    console.log(`database queue settled after ${((performance.now() - settling) / 1000).toFixed(1)} s`);
    const opened = notmuchOpenedOnce(root, QUERIES.map((q) => q.notmuch));
    console.log(`\n| query | ours (ms) | rows | notmuch search --limit=50 (ms) | lines | ratio | notmuch opened once (ms) | threads | ratio |`);
    console.log(`|---|---|---|---|---|---|---|---|---|`);
    for (const q of QUERIES) {
      const ours = await timeOurs(program, q.ours);
      const theirs = timeNotmuch(q.notmuch, env);
      const once = opened.get(q.notmuch)!;
      console.log(
        `| ${q.name}: \`${q.ours}\` / \`${q.notmuch}\` | ${ours.ms.toFixed(1)} | ${ours.rows} | ${theirs.ms.toFixed(1)} | ${theirs.lines} | ${(ours.ms / theirs.ms).toFixed(2)} | ${once.ms.toFixed(2)} | ${once.threads} | ${(ours.ms / once.ms).toFixed(1)} |`,
      );
    }
    const trip = await timeStatement(program, 'SELECT 1 AS one', []);
    console.log(`\nbridge round trip in the program (SELECT 1): ${trip.ms.toFixed(1)} ms`);
    const start = performance.now();
    spawnSync('notmuch', ['--version'], { env });
    console.log(`\nnotmuch process start (notmuch --version): ${(performance.now() - start).toFixed(1)} ms`);
    const big = await timeBigMessage(program);
    console.log(
      `\n1 MB HTML message (${(big.bytes / 1e6).toFixed(2)} MB), route change to laid-out frame: median ${median(big.runs).toFixed(1)} ms (runs ${big.runs.map((r) => r.toFixed(0)).join(', ')})`,
    );
  } finally {
    await program.close();
    if (!kept) rmSync(root, { recursive: true, force: true });
  }
}

await main();
