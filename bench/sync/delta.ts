// The incremental pass over the account bench/sync/run.sh filled, into a
// store kept in DATA between runs, so that the pass is timed as the running
// application meets it (no start-up, no migrations in the figure):
//   ORVALIX_TESTHOST=build/orvalix-testhost npx vite-node bench/sync/delta.ts PORT DATA prepare|pass
// "prepare" makes the store and runs the full pass into it; "pass" runs one
// imapDeltaSync and prints one JSON line with its wall time and what the
// store holds afterwards.
import { mkdirSync } from 'node:fs';
import { imapDeltaSync } from '../../ui/providers/imap/imapDeltaSync';
import { imapInitialSync } from '../../ui/providers/imap/imapSync';
import { addBenchAccount, openBenchStore } from '../pageBench';

const port = Number(process.argv[2]);
const dataHome = process.argv[3];
const step = process.argv[4];

async function main(): Promise<void> {
  mkdirSync(dataHome, { recursive: true });
  const { host, native, db } = await openBenchStore(dataHome);
  if (step === 'prepare') {
    await addBenchAccount(port);
    await imapInitialSync('bench', 36_500);
    await host.close();
    return;
  }
  native.clear();
  const started = performance.now();
  const result = await imapDeltaSync('bench', 36_500);
  const wall = (performance.now() - started) / 1000;
  const count = async (sql: string) => (await db.select<{ n: number }>(sql))[0].n;
  const stored = await count("SELECT COUNT(*) AS n FROM messages WHERE account_id = 'bench'");
  const read = await count("SELECT COUNT(*) AS n FROM messages WHERE account_id = 'bench' AND is_read = 1");
  const starred = await count("SELECT COUNT(*) AS n FROM messages WHERE account_id = 'bench' AND is_starred = 1");
  await host.close();
  process.stdout.write(
    `${JSON.stringify({ wall: Number(wall.toFixed(3)), fetched: result.messages.length, stored, read, starred, native: native.waited() })}\n`,
  );
}

main().catch((e: unknown) => {
  process.stderr.write(`bench/sync/delta.ts failed: ${e instanceof Error ? e.stack : String(e)}\n`);
  process.exit(1);
});
