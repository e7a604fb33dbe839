// The calendar pass over one Radicale calendar, timed against curl sending
// the same requests in the same run; bench/calendar/run.sh starts the server.
//   ORVALIX_TESTHOST=build/orvalix-testhost npx vite-node bench/calendar/run.ts URL COLLECTION_DIR [EVENTS=5000]
// URL is the server (alice/secret, calendar "work"); COLLECTION_DIR its
// folder, filled here with EVENTS objects (one in ten a weekly series) spread
// over the pass's window. Two passes: the first into a fresh store, then one
// with nothing changed. Each pass's requests are recorded and sent again by
// one curl process (a config file with --next between them). Prints one JSON
// line per pass.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { syncAccountCalendars } from '../../ui/calendar/calendarSync';
import { setCalendarAccountSource } from '../../ui/calendar/registry';
import { setTransport } from '../../ui/shell/invoke';
import { Testhost } from '../../ui/shell/testhost';
import type { AccountRow } from '../../ui/store/accounts';
import { runMigrations } from '../../ui/store/index';
import { getDb } from '../../ui/store/store';

const [url, collection] = [process.argv[2]!, process.argv[3]!];
const count = Number(process.argv[4] ?? 5000);

const pad = (n: number) => String(n).padStart(2, '0');
const stamp = (d: Date) => `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}T${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}00Z`;

function fill(): void {
  const start = Date.now() - 80 * 86_400_000;
  for (let i = 0; i < count; i++) {
    const at = new Date(start + ((i * 7_919) % (420 * 24)) * 3_600_000);
    const lines = [
      'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//bench//EN', 'BEGIN:VEVENT', `UID:bench-${i}`,
      `DTSTAMP:${stamp(new Date(start))}`, `DTSTART:${stamp(at)}`, `DTEND:${stamp(new Date(at.getTime() + 3_600_000))}`,
      `SUMMARY:Bench event ${i}`, `DESCRIPTION:Generated event number ${i} for the calendar bench.`, 'LOCATION:Room 1',
      ...(i % 10 === 0 ? ['RRULE:FREQ=WEEKLY;COUNT=20'] : []),
      'END:VEVENT', 'END:VCALENDAR', '',
    ];
    writeFileSync(join(collection, `bench-${i}.ics`), lines.join('\r\n'));
  }
}

interface Recorded {
  method: string;
  url: string;
  headers: [string, string][];
  data: number[] | null;
}

// One curl process sending the recorded requests one after another, each
// on a connection it may keep, as the host's transfers do.
function curlSeconds(requests: Recorded[], dir: string): number {
  const parts: string[] = [];
  requests.forEach((r, i) => {
    if (i > 0) parts.push('next');
    parts.push(`url = "${r.url}"`, `request = "${r.method}"`, 'silent', 'output = "/dev/null"');
    for (const [n, v] of r.headers) parts.push(`header = "${n}: ${v.replace(/"/g, '\\"')}"`);
    if (r.data) {
      const file = join(dir, `body-${i}`);
      writeFileSync(file, Buffer.from(r.data));
      parts.push(`data-binary = "@${file}"`);
    }
  });
  const config = join(dir, 'curl.conf');
  writeFileSync(config, parts.join('\n') + '\n');
  const started = performance.now();
  execFileSync('curl', ['-K', config], { stdio: 'ignore' });
  return (performance.now() - started) / 1000;
}

// The item cache (read by every query) and the change history (behind the
// collection's sync token), both of which an upload through the server
// writes.
function warmServer(): void {
  const send = (method: string, depth: string, body: string) =>
    execFileSync('curl', ['-sf', '-o', '/dev/null', '-u', 'alice:secret', '-X', method, '-H', `Depth: ${depth}`,
      '-H', 'Content-Type: application/xml; charset=utf-8', '--data-binary', body, new URL('alice/work/', url).toString()]);
  send('REPORT', '1', '<?xml version="1.0" encoding="utf-8"?><c:calendar-query xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">' +
    '<d:prop><d:getetag/><c:calendar-data/></d:prop><c:filter><c:comp-filter name="VCALENDAR"/></c:filter></c:calendar-query>');
  send('PROPFIND', '0', '<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:sync-token/></d:prop></d:propfind>');
}

async function main(): Promise<void> {
  fill();
  warmServer();
  const dataHome = mkdtempSync(join(tmpdir(), 'orvalix-bench-calendar-'));
  const host = new Testhost({ env: { ...process.env, XDG_DATA_HOME: dataHome } });
  let recorded: Recorded[] = [];
  // With ORVALIX_BENCH_PROFILE set, each pass also reports by command (SQL,
  // HTTP) how long at least one call was waiting on the host (calls sent
  // together count once): the rest of the pass is the page's own work.
  const profile = !!process.env.ORVALIX_BENCH_PROFILE;
  let waits: Record<string, { calls: number; ms: number; open: number; since: number }> = {};
  setTransport({
    async call(command, args) {
      if (command === 'http:fetch') recorded.push((args as { clientConfig: Recorded }).clientConfig);
      if (!profile) return host.call(command, args);
      const w = (waits[command] ??= { calls: 0, ms: 0, open: 0, since: 0 });
      w.calls++;
      if (w.open++ === 0) w.since = performance.now();
      try {
        return await host.call(command, args);
      } finally {
        if (--w.open === 0) w.ms += performance.now() - w.since;
      }
    },
  });
  console.log = () => {};
  // The pass logs its failures and goes on; here a failure ends the run.
  let failure: unknown = null;
  console.warn = (...args: unknown[]) => (failure ??= args.map(String).join(' '));
  const report = (line: unknown) => process.stdout.write(`${JSON.stringify(line)}\n`);
  await runMigrations({ info: () => {}, warn: () => {} });
  const db = await getDb();
  await db.execute("INSERT INTO accounts (id, email, provider) VALUES ('bench', 'alice@example.test', 'caldav')");
  const account = { id: 'bench', email: 'alice@example.test', provider: 'caldav', calendar_provider: 'caldav', caldav_url: url, caldav_username: 'alice', caldav_password: 'secret' } as AccountRow;
  setCalendarAccountSource(async () => account);
  try {
    for (const pass of ['first', 'unchanged']) {
      recorded = [];
      waits = {};
      const started = performance.now();
      await syncAccountCalendars('bench');
      const seconds = (performance.now() - started) / 1000;
      if (failure) throw new Error(`the ${pass} pass failed: ${String(failure)}`);
      const [{ n }] = await db.select<{ n: number }>('SELECT COUNT(*) AS n FROM calendar_events', []);
      const curl = curlSeconds(recorded, dataHome);
      report({ pass, events: count, rows: n, requests: recorded.length, orvalixSeconds: +seconds.toFixed(2), curlSeconds: +curl.toFixed(2), ratio: +(seconds / curl).toFixed(2),
        ...(profile ? { hostMs: Object.fromEntries(Object.entries(waits).map(([k, w]) => [k, { calls: w.calls, ms: Math.round(w.ms) }])) } : {}) });
    }
  } finally {
    await host.close();
    rmSync(dataHome, { recursive: true, force: true });
  }
}

main().catch((e) => {
  process.stderr.write(`${e instanceof Error ? e.stack : String(e)}\n`);
  process.exit(1);
});
