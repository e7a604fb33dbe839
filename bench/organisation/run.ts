// Backfill benchmark: the rule backfill of the store bench's mailbox (its
// category rows removed) against the same run's one-row category writes
// through the bridge, one awaited statement per thread.
//   ORVALIX_TESTHOST=build/orvalix-testhost npx vite-node bench/organisation/run.ts [messages=100000] [threads=30000]
// Exits 1 when the backfill takes more than 3 times the writes.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { backfillUncategorizedThreads } from '../../ui/organisation/backfill';
import { setThreadCategory } from '../../ui/organisation/categories';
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
const LIMIT = 3;

async function main(): Promise<number> {
  const dataHome = mkdtempSync(join(tmpdir(), 'orvalix-bench-org-'));
  const host = new Testhost({ env: { ...process.env, XDG_DATA_HOME: dataHome } });
  const restore = setTransport(host);
  try {
    const access = createDbAccess(openBridgeConnection, 'sqlite:bench-organisation.db');
    await applyMigrations(access, MIGRATIONS, { info: () => {}, warn: () => {} });
    const db = await access.getDb();
    await db.execute('INSERT INTO accounts (id, email) VALUES ($1, $2)', ['acc', 'acc@example.org']);
    await ingest(access, generate(messageCount, threadCount));
    const ids = (await db.select<{ id: string }>("SELECT id FROM threads WHERE account_id = 'acc' ORDER BY rowid", [])).map((r) => r.id);

    await db.execute('DELETE FROM thread_categories', []);
    let t0 = performance.now();
    const categorised = await backfillUncategorizedThreads('acc', 50, db);
    const backfillMs = performance.now() - t0;

    await db.execute('DELETE FROM thread_categories', []);
    t0 = performance.now();
    for (const id of ids) await setThreadCategory('acc', id, 'Primary', false, db);
    const writesMs = performance.now() - t0;

    const ratio = backfillMs / writesMs;
    console.log(`threads: ${ids.length}, messages: ${messageCount}, categorised by the backfill: ${categorised}`);
    console.log(`backfill (batches of 50): ${(backfillMs / 1000).toFixed(2)} s = ${((backfillMs * 1000) / categorised).toFixed(0)} µs/thread`);
    console.log(`one-row category writes: ${(writesMs / 1000).toFixed(2)} s = ${((writesMs * 1000) / ids.length).toFixed(0)} µs/thread`);
    console.log(`ratio: ${ratio.toFixed(3)} (limit ${LIMIT})`);
    return ratio <= LIMIT && categorised === ids.length ? 0 : 1;
  } finally {
    restore();
    await host.close();
    rmSync(dataHome, { recursive: true, force: true });
  }
}

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
