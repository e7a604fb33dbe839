// One synchronisation pass of an account in a process of its own, with a
// test host of its own, for tests that kill both mid-pass. Run with
// vite-node; the data folder is the caller's $XDG_DATA_HOME.
//   syncWorker.ts <account id>
// Prints "testhost <pid>" when its host runs, "progress <phase> <current>
// <total>" as the pass goes, and "done" at the end.
import { setTransport } from '../../shell/invoke';
import { Testhost } from '../../shell/testhost';
import { getAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { systemClock, useClockForTests } from '../clock';
import { imapDeltaSync } from '../imap/imapDeltaSync';
import { imapInitialSync } from '../imap/imapSync';

async function main(accountId: string): Promise<void> {
  const host = new Testhost();
  setTransport(host);
  // Real time, but no pauses: the test is about what a kill leaves behind.
  useClockForTests({ nowMs: systemClock.nowMs, waitMs: () => Promise.resolve() });
  process.stdout.write(`testhost ${host.pid}\n`);
  await runMigrations({ info: () => {}, warn: () => {} });
  console.log = () => {};
  console.warn = () => {};
  const account = await getAccount(accountId);
  if (!account) throw new Error(`no account ${accountId}`);
  if (account.history_id) {
    await imapDeltaSync(accountId);
  } else {
    await imapInitialSync(accountId, 365, (p) => {
      process.stdout.write(`progress ${p.phase} ${p.current} ${p.total}\n`);
    });
  }
  process.stdout.write('done\n');
  await host.close();
}

main(process.argv[2]).catch((e: unknown) => {
  process.stderr.write(`sync worker failed: ${e instanceof Error ? e.stack : String(e)}\n`);
  process.exit(1);
});
