// The page side of the backup bench; bench/backup/run.sh runs it beside its
// references. Two steps, each in a process (and test host) of its own, so the
// backup's peak memory is not the sync's:
//   ORVALIX_TESTHOST=… npx vite-node bench/backup/run.ts sync PORT COUNT
//   ORVALIX_TESTHOST=… npx vite-node bench/backup/run.ts backup PORT COUNT [PASSPHRASE]
// The account is the test Dovecot's alice (password "secret") on
// 127.0.0.1:PORT, plain IMAP. HOME, XDG_DATA_HOME and XDG_DOCUMENTS_DIR come
// from the environment and are kept between the steps: the store, its key
// file and the backup folder. `sync` stores every folder (not timed; the
// full-text triggers are dropped first, as the backup never reads them);
// `backup` times one full backup, then verifies the archive and prints one
// JSON line.
import { verifyArchive } from '../../ui/backup/archive/reader';
import { executeAccountBackup } from '../../ui/backup/engine/run';
import '../../ui/providers/imap/imapProvider';
import { imapInitialSync } from '../../ui/providers/imap/imapSync';
import { Testhost } from '../../ui/shell/testhost';
import { runMigrations } from '../../ui/store/index';
import { getDb } from '../../ui/store/store';
import { addBenchAccount, peakKb, timeNativeCalls, type NativeWaits } from '../pageBench';

const [step, portText, countText, passphrase] = process.argv.slice(2);
const port = Number(portText);
const count = Number(countText);

async function storedCount(): Promise<number> {
  return (await (await getDb()).select<{ n: number }>("SELECT COUNT(*) AS n FROM messages WHERE account_id = 'bench'"))[0].n;
}

async function sync(): Promise<Record<string, unknown>> {
  await runMigrations({ info: () => {}, warn: () => {} });
  const db = await getDb();
  for (const trigger of ['messages_ai', 'messages_au', 'messages_ad']) await db.execute(`DROP TRIGGER IF EXISTS ${trigger}`);
  await addBenchAccount(port);
  const started = performance.now();
  await imapInitialSync('bench', 36_500, () => {});
  const stored = await storedCount();
  if (stored !== count) throw new Error(`stored ${stored} of ${count} messages`);
  return { step, count, stored, syncWall: Number(((performance.now() - started) / 1000).toFixed(2)) };
}

async function backup(host: Testhost, native: NativeWaits): Promise<Record<string, unknown>> {
  await runMigrations({ info: () => {}, warn: () => {} });
  const stored = await storedCount();
  native.clear();
  const started = performance.now();
  const result = await executeAccountBackup({
    accountId: 'bench',
    backupType: 'full',
    encryptionPassphrase: passphrase ?? null,
    includeCalendar: false,
    includeContacts: false,
  });
  const wall = (performance.now() - started) / 1000;
  // Before the check: that reads the whole index into the page.
  const peak = { node: process.resourceUsage().maxRSS, testhost: peakKb(host.pid) };
  const waits = native.waited();
  const verification = await verifyArchive(result.archiveFilePath, passphrase ?? null);
  const line = {
    step,
    encrypted: passphrase !== undefined,
    count,
    stored,
    written: result.totalMessages,
    failed: result.scopeReport.failedMessagesCount,
    wall: Number(wall.toFixed(2)),
    archive: result.archiveFilePath,
    archiveBytes: result.archiveSizeBytes,
    peakKb: peak,
    native: waits,
    verification,
  };
  if (!verification.isValid) throw new Error(`the archive does not verify: ${JSON.stringify(line)}`);
  if (result.totalMessages !== count) throw new Error(`wrote ${result.totalMessages} of ${count} messages: ${JSON.stringify(line)}`);
  return line;
}

async function main(): Promise<void> {
  const host = new Testhost({ env: process.env });
  // Time the page waited for each kind of native call.
  const native = timeNativeCalls(host);
  console.log = () => {};
  console.warn = () => {};
  try {
    const line = step === 'sync' ? await sync() : await backup(host, native);
    process.stdout.write(`${JSON.stringify(line)}\n`);
  } finally {
    await host.close();
  }
}

main().catch((e: unknown) => {
  process.stderr.write(`bench/backup/run.ts failed: ${e instanceof Error ? e.stack : String(e)}\n`);
  process.exit(1);
});
