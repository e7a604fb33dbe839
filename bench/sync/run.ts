// One first full synchronisation of an IMAP account into a fresh store, timed
// and taken apart; bench/sync/run.sh runs it beside its references.
//   ORVALIX_TESTHOST=build/orvalix-testhost npx vite-node bench/sync/run.ts PORT COUNT [--no-fts | --fts-after]
// The account is the test Dovecot's alice (password "secret") on 127.0.0.1:PORT,
// plain IMAP; the store lives in a temporary data folder, removed at the end.
// --no-fts drops the full-text triggers after the migrations, so the run
// without them shows what the index costs; --fts-after drops them as well and
// then indexes every stored message in one pass after the sync (FTS5's
// 'rebuild'), timed within the run's wall time. Prints one JSON line.
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { imapInitialSync } from '../../ui/providers/imap/imapSync';
import { addBenchAccount, openBenchStore, peakKb } from '../pageBench';

const port = Number(process.argv[2]);
const count = Number(process.argv[3]);
const ftsAfter = process.argv.includes('--fts-after');
const withFts = !process.argv.includes('--no-fts');

// The database file's size, wherever the host keeps it under the data folder.
function databaseSize(dir: string): number | null {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (name === 'tamsel.db') return statSync(path).size;
    if (statSync(path).isDirectory()) {
      const found = databaseSize(path);
      if (found !== null) return found;
    }
  }
  return null;
}

async function main(): Promise<void> {
  const dataHome = mkdtempSync(join(tmpdir(), 'orvalix-bench-sync-'));
  const { host, native, db } = await openBenchStore(dataHome);
  if (!withFts || ftsAfter) {
    for (const trigger of ['messages_ai', 'messages_au', 'messages_ad']) await db.execute(`DROP TRIGGER ${trigger}`);
  }
  await addBenchAccount(port);
  native.clear();

  const phaseStart = new Map<string, number>();
  const started = performance.now();
  await imapInitialSync('bench', 36_500, (p) => {
    if (!phaseStart.has(p.phase)) phaseStart.set(p.phase, performance.now());
  });
  const synced = performance.now();
  if (ftsAfter) await db.execute("INSERT INTO messages_fts (messages_fts) VALUES ('rebuild')");
  const wall = (performance.now() - started) / 1000;
  const indexAfter = ftsAfter ? Number(((performance.now() - synced) / 1000).toFixed(2)) : null;

  const stored = (await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM messages WHERE account_id = 'bench'"))[0].n;
  const hits = withFts
    ? (await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM messages_fts WHERE messages_fts MATCH 'deadline'"))[0].n
    : null;
  const at = (phase: string) => phaseStart.get(phase) ?? performance.now();
  const seconds = (from: number, to: number) => Number(((to - from) / 1000).toFixed(2));
  const testhostPeakKb = peakKb(host.pid);
  await host.close();
  const dbBytes = databaseSize(dataHome);
  rmSync(dataHome, { recursive: true, force: true });
  process.stdout.write(
    `${JSON.stringify({
      withFts,
      ftsAfter,
      count,
      stored,
      ftsHits: hits,
      wall: Number(wall.toFixed(2)),
      phases: {
        foldersAndFetchAndStore: seconds(started, at('threading')),
        threading: seconds(at('threading'), at('storing_threads')),
        storingThreads: seconds(at('storing_threads'), at('done')),
        indexAfter,
      },
      native: native.waited(),
      peakKb: { node: process.resourceUsage().maxRSS, testhost: testhostPeakKb },
      dbBytes,
    })}\n`,
  );
  if (stored !== count) throw new Error(`stored ${stored} of ${count} messages`);
  if (withFts && !hits) throw new Error('the full-text query found nothing');
}

main().catch((e: unknown) => {
  process.stderr.write(`bench/sync/run.ts failed: ${e instanceof Error ? e.stack : String(e)}\n`);
  process.exit(1);
});
