// The inbox's first page in the real program: from the view change to the
// painted rows, beside the same page's store call in the same run, on the
// store bench's mailbox.
//   bench/list/run.sh build/orvalix [messages=100000] [threads=30000]
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Program, waitUntil } from '../../tests/e2e/harness';
import { setTransport } from '../../ui/shell/invoke';
import { Testhost } from '../../ui/shell/testhost';
import { openBridgeConnection } from '../../ui/store/bridge';
import { createDbAccess } from '../../ui/store/db';
import { applyMigrations } from '../../ui/store/migrate';
import { MIGRATIONS } from '../../ui/store/migrations';
import { generate } from '../store/generate';
import { ingest } from '../store/ingest';

const messageCount = Number(process.argv[2] ?? 100_000);
const threadCount = Number(process.argv[3] ?? 30_000);
const ROUNDS = 7;
const quiet = { info: () => {}, warn: () => {} };

// The program's own database, filled through the test host on the same
// data folder (both name it "tamsel.db" below XDG_DATA_HOME).
async function fillStore(dataHome: string): Promise<number> {
  const host = new Testhost({ env: { ...process.env, XDG_DATA_HOME: dataHome } });
  const restore = setTransport(host);
  try {
    const access = createDbAccess(openBridgeConnection, 'sqlite:tamsel.db');
    await applyMigrations(access, MIGRATIONS, quiet);
    const db = await access.getDb();
    const stored = await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM messages WHERE account_id = 'acc'", []);
    if (stored[0].n === messageCount) return NaN;
    await db.execute("INSERT INTO accounts (id, email) VALUES ('acc', 'me@example.org')", []);
    return await ingest(access, generate(messageCount, threadCount));
  } finally {
    restore();
    await host.close();
  }
}

interface Rounds {
  rows: number[];
  paint: number[];
  store: number[];
  counts: number[];
  trip: number[];
  error?: string;
}

// In the page: "sent" (empty) first, then the inbox, timed until its page of
// 50 threads is listed, its rows fill the list's view (the list draws the
// rows in view and a margin) and a frame has been painted after them; then
// the store call alone, once the database's queue is idle (what the view
// change started after its paint would otherwise be timed with it), and the
// split inbox's unread counts. The rounds run detached from the driver's call,
// which only starts them; their result is polled for.
const MEASURE = `
const [hooks, rounds] = arguments;
window.__benchRounds = null;
const done = (result) => { window.__benchRounds = result; };
const page = () => document.querySelector('[data-page="MailLayout"]');
const until = (test) => new Promise((resolve) => {
  if (test()) return resolve();
  const watch = new MutationObserver(() => { if (test()) { watch.disconnect(); resolve(); } });
  watch.observe(document.body, { subtree: true, childList: true, attributes: true });
});
// The page's 50 threads are listed and their rows fill the list's view
// (the rows below it are drawn as the list scrolls).
const filled = () => {
  const scroller = document.querySelector('[data-testid="thread-scroller"]');
  const rows = scroller ? scroller.querySelectorAll('[data-thread-row]') : [];
  if (rows.length === 0 || document.querySelector('[data-testid="list-count"]').textContent !== '50 conversations') return false;
  return rows[rows.length - 1].getBoundingClientRect().bottom >= scroller.getBoundingClientRect().bottom;
};
const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const idle = async () => {
  for (let quick = 0, tries = 0; quick < 3 && tries < 500; tries++) {
    const q0 = performance.now();
    await window[hooks].pendingOperations();
    quick = performance.now() - q0 <= 2 ? quick + 1 : 0;
  }
};
(async () => {
  const out = { rows: [], paint: [], store: [], counts: [], trip: [] };
  for (let i = 0; i < rounds; i++) {
    location.hash = '#/mail/sent';
    await until(() => page() && page().getAttribute('data-view') === 'sent' && document.querySelector('[data-testid="empty-list"]'));
    await painted();
    const t0 = performance.now();
    location.hash = '#/mail/inbox';
    await until(() => page().getAttribute('data-view') === 'inbox' && filled());
    out.rows.push(performance.now() - t0);
    await painted();
    out.paint.push(performance.now() - t0);
    await idle();
    const s0 = performance.now();
    const rows = await window[hooks].firstInboxPage('acc');
    out.store.push(performance.now() - s0);
    if (rows.length !== 50) throw new Error('the store gave ' + rows.length + ' rows');
    const c0 = performance.now();
    await window[hooks].inboxUnreadCounts('acc');
    out.counts.push(performance.now() - c0);
    const r0 = performance.now();
    await window[hooks].pendingOperations();
    out.trip.push(performance.now() - r0);
  }
  done(out);
})().catch((e) => done({ rows: [], paint: [], store: [], counts: [], trip: [], error: String(e) }));
`;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const kept = process.env.ORVALIX_BENCH_DATA;
  const home = kept ?? mkdtempSync(join(tmpdir(), 'orvalix-bench-list-'));
  const dataHome = join(home, '.local/share');
  const runtime = join(home, 'run');
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: dataHome,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: runtime,
    ORVALIX_TEST_AUTOMATION: '1',
  };
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  let program: Program | null = null;
  try {
    const seconds = await fillStore(dataHome);
    console.log(`${messageCount} messages in ${threadCount} threads; ${Number.isNaN(seconds) ? 'store reused from the kept folder' : `ingest ${seconds.toFixed(1)} s`}`);
    program = await Program.start([], env);
    await program.waitForSelector('[data-page="MailLayout"]', 60_000);
    // The page moves its background a few steps a second while the window is
    // in use (and for a while after its start), each step a paint of the
    // whole window: the rounds run while it moves, as for a user at work.
    const blobTime = () => program!.exec<number>("const a = document.querySelector('.animated-bg .blob')?.getAnimations()[0]; return a ? Number(a.currentTime) : -1");
    const t1 = await blobTime();
    await new Promise((resolve) => setTimeout(resolve, 600));
    console.log(`moving background: ${(await blobTime()) !== t1 ? 'moving' : 'at rest'}`);
    // One warm-up round, then the timed ones.
    const measure = async (rounds: number): Promise<Rounds> => {
      await program!.exec(MEASURE, '__orvalixMailTestHooks', rounds);
      const result = await waitUntil('the rounds', () => program!.exec<Rounds | null>('return window.__benchRounds'), 120_000);
      if (result.error) throw new Error(result.error);
      return result;
    };
    await measure(1);
    const r = await measure(ROUNDS);
    const paint = median(r.paint);
    const store = median(r.store);
    console.log(`inbox first page, view change to painted rows: median ${paint.toFixed(1)} ms of ${ROUNDS} (${r.paint.map((v) => v.toFixed(1)).join(', ')})`);
    console.log(`inbox first page, view change to its rows in the document, filling the view: median ${median(r.rows).toFixed(1)} ms (${r.rows.map((v) => v.toFixed(1)).join(', ')})`);
    console.log(`inbox first page, store call (getThreadsForLabel): median ${store.toFixed(2)} ms (${r.store.map((v) => v.toFixed(2)).join(', ')})`);
    console.log(`split inbox's unread counts per category (getCategoryUnreadCounts), alone: median ${median(r.counts).toFixed(2)} ms (${r.counts.map((v) => v.toFixed(2)).join(', ')})`);
    console.log(`reference: a statement over an empty table (pending_operations), same bridge: median ${median(r.trip).toFixed(2)} ms`);
    console.log(`load average: ${(await import('node:os')).loadavg().map((v) => v.toFixed(1)).join(' ')}`);
    console.log(`paint adds ${(paint - store).toFixed(1)} ms = ${((paint - store) / store).toFixed(1)} x the store call (target: at most 10 x); painted ${paint < 50 ? 'under' : 'over'} the 50 ms goal`);
  } finally {
    await program?.close();
    if (!kept) rmSync(home, { recursive: true, force: true });
  }
}

await main();
