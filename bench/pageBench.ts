// What the page-side benches that drive a test host share: its peak memory,
// the time the page waits for each kind of native call, a migrated store on
// a data folder of its own, and the test Dovecot's alice as the account
// under measure.
import { readFileSync } from 'node:fs';
import { setTransport } from '../ui/shell/invoke';
import { Testhost } from '../ui/shell/testhost';
import { runMigrations } from '../ui/store/index';
import { getDb } from '../ui/store/store';
import { addLoopbackImapAccount } from '../ui/providers/testing/syncFixtures';

// Peak resident memory of a process, in kB, while it still runs.
export function peakKb(pid: number | undefined): number | null {
  if (pid === undefined) return null;
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith('VmHWM:'));
  return line ? Number(line.replace(/\D+/g, '')) : null;
}

export interface NativeWaits {
  // Forgets what was measured so far, so set-up is not counted.
  clear(): void;
  // Calls and seconds per kind; every database call is one kind.
  waited(): Record<string, { calls: number; s: number }>;
}

// Sends the page's calls to the host and times each, as the page sees it.
export function timeNativeCalls(host: Testhost): NativeWaits {
  const spent = new Map<string, { calls: number; ms: number }>();
  setTransport({
    async call(command, args) {
      const started = performance.now();
      try {
        return await host.call(command, args);
      } finally {
        const kind = command.startsWith('sql:') ? 'sql' : command;
        const entry = spent.get(kind) ?? { calls: 0, ms: 0 };
        entry.calls += 1;
        entry.ms += performance.now() - started;
        spent.set(kind, entry);
      }
    },
  });
  return {
    clear: () => spent.clear(),
    waited: () => Object.fromEntries([...spent].map(([k, v]) => [k, { calls: v.calls, s: Number((v.ms / 1000).toFixed(2)) }])),
  };
}

// The test Dovecot's alice (password "secret") on 127.0.0.1:port, plain IMAP, as account "bench".
export function addBenchAccount(port: number): Promise<void> {
  return addLoopbackImapAccount('alice', port, 'bench', 'alice@example.org');
}

// A test host keeping its data under `dataHome`, the page's native calls
// timed, the console silenced (the sync's progress lines would bury the
// bench's own) and the store migrated.
export async function openBenchStore(dataHome: string) {
  const host = new Testhost({ env: { ...process.env, XDG_DATA_HOME: dataHome } });
  const native = timeNativeCalls(host);
  console.log = () => {};
  console.warn = () => {};
  await runMigrations({ info: () => {}, warn: () => {} });
  return { host, native, db: await getDb() };
}
