// One call's round trip through the bridge: from the page of the real
// program (the web view's script message and its reply) beside the same
// calls through the test host, in the same run. The page is measured as it
// runs once started (its moving background stopped or not, as the page chose)
// and again with the background made to move, for reference: where WebKit
// paints on the page's main thread, each reply waits for a frame.
//   bench/bridge/run.sh build/orvalix [calls=200]
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Program, waitUntil } from '../../tests/e2e/harness';
import { Testhost } from '../../ui/shell/testhost';

const calls = Number(process.argv[2] ?? 200);

interface Case {
  name: string;
  command: string;
  args: Record<string, unknown>;
}

// A command the bridge refuses answers before any facility runs: what the
// path between page and host costs by itself. The statements go through the
// database's serial queue as well.
const CASES: Case[] = [
  { name: 'unknown command (answered by the bridge)', command: 'bench:nothing', args: {} },
  { name: 'sql:select SELECT 1', command: 'sql:select', args: { db: 'sqlite:bench.db', query: 'SELECT 1', values: [] } },
  {
    name: 'sql:select over an empty table',
    command: 'sql:select',
    args: { db: 'sqlite:bench.db', query: 'SELECT id FROM empty_table', values: [] },
  },
];
const SETUP = [
  { command: 'sql:load', args: { db: 'sqlite:bench.db' } },
  { command: 'sql:execute', args: { db: 'sqlite:bench.db', query: 'CREATE TABLE IF NOT EXISTS empty_table (id INTEGER)', values: [] } },
];

// In the page: each call sent once the previous one has answered, timed with
// the page's clock. A refused call counts as answered. The rounds run detached
// from the driver's call, which only starts them; their result is polled for.
const MEASURE = `
const [setup, cases, calls, moving] = arguments;
if (moving) document.documentElement.classList.remove('still-background');
window.__benchTrips = null;
const send = (command, args) => window.webkit.messageHandlers.orvalix.postMessage(JSON.stringify({ cmd: command, args }));
(async () => {
  for (const s of setup) await send(s.command, s.args);
  const out = [];
  for (const c of cases) {
    await send(c.command, c.args).catch(() => {});
    const trips = [];
    for (let i = 0; i < calls; i++) {
      const t0 = performance.now();
      await send(c.command, c.args).catch(() => {});
      trips.push(performance.now() - t0);
    }
    out.push(trips);
  }
  window.__benchTrips = { trips: out };
})().catch((e) => { window.__benchTrips = { error: String(e) }; });
`;

interface Trips {
  trips?: number[][];
  error?: string;
}

const quantile = (values: number[], q: number) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
// The page's clock counts whole milliseconds: the mean tells below that.
const figures = (values: number[]) =>
  `mean ${(values.reduce((a, b) => a + b, 0) / values.length).toFixed(2)} ms, median ${quantile(values, 0.5).toFixed(2)} ms, p90 ${quantile(values, 0.9).toFixed(2)} ms, max ${Math.max(...values).toFixed(2)} ms`;

async function throughTesthost(env: NodeJS.ProcessEnv): Promise<number[][]> {
  const host = new Testhost({ env });
  try {
    for (const s of SETUP) await host.call(s.command, s.args);
    const out: number[][] = [];
    for (const c of CASES) {
      await host.call(c.command, c.args).catch(() => {});
      const trips: number[] = [];
      for (let i = 0; i < calls; i++) {
        const t0 = performance.now();
        await host.call(c.command, c.args).catch(() => {});
        trips.push(performance.now() - t0);
      }
      out.push(trips);
    }
    return out;
  } finally {
    await host.close();
  }
}

async function main() {
  // A HOME kept by bench/list (ORVALIX_BENCH_DATA) puts the program on its
  // mailbox: the page then shows the inbox rather than the first start.
  const kept = process.env.ORVALIX_BENCH_DATA;
  const home = kept ?? mkdtempSync(join(tmpdir(), 'orvalix-bench-bridge-'));
  const runtime = join(home, 'run');
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: runtime,
    ORVALIX_TEST_AUTOMATION: '1',
  };
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  let program: Program | null = null;
  try {
    const host = await throughTesthost(env);
    program = await Program.start([], env);
    // The page looks at its background every two seconds; where the frames
    // hold its main thread it stops the motion after two looks.
    const isStill = () => program!.exec<boolean>("return document.documentElement.classList.contains('still-background')");
    const still = await waitUntil('the moving background to stop', isStill, 15_000).catch(() => false);
    const measure = async (moving: boolean): Promise<number[][]> => {
      await program!.exec(MEASURE, SETUP, CASES, calls, moving);
      const page = await waitUntil('the round trips', () => program!.exec<Trips | null>('return window.__benchTrips'), 300_000);
      if (page.error || !page.trips) throw new Error(page.error ?? 'no round trips');
      return page.trips;
    };
    const shipped = await measure(false);
    const moving = await measure(true);
    console.log(`${calls} calls of each, one at a time; the page ${still ? 'stopped' : 'kept'} its moving background`);
    CASES.forEach((c, i) => {
      console.log(`${c.name}`);
      console.log(`  program page:                    ${figures(shipped[i])}`);
      console.log(`  program page, background moving: ${figures(moving[i])}`);
      console.log(`  test host:                       ${figures(host[i])}`);
    });
    console.log(`load average: ${(await import('node:os')).loadavg().map((v) => v.toFixed(1)).join(' ')}`);
  } finally {
    await program?.close();
    if (!kept) rmSync(home, { recursive: true, force: true });
  }
}

await main();
