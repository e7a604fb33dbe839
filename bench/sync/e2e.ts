// The first synchronisation in the real program, end to end, against mbsync
// + notmuch new, in interleaved rounds; bench/sync/e2e.sh sets the servers up
// and runs this under Xvfb with a session bus:
//   ORVALIX_BIN=build/orvalix npx vite-node bench/sync/e2e.ts STATE_DIR TLS_PORT COUNT ROUNDS
// STATE_DIR is the test Dovecot's folder (its ca.pem, alice's folder Bench
// filled with COUNT messages) with e2e.sh's mbsyncrc and notmuch-config.
// Each round runs Orvalix (A) then the references (B): A on a fresh HOME,
// the account added through the page's test hook over TLS with the test CA
// as the only one trusted, timed inside the page from the hook's call to the
// status line's "Sync complete"; B mbsync pulling Bench into an emptied
// Maildir over TLS, then notmuch new indexing it, each timed as a whole run.
// Peak PSS is sampled every 200 ms from smaps_rollup over each side's
// processes: the program and its web and network processes (not the driver),
// and mbsync, then notmuch. Prints one JSON line per run and a summary line.
// With ORVALIX_BIN_BEFORE naming another build, each round runs that one
// first ("before"), then ORVALIX_BIN ("after"), then the references: an A/B
// of two builds in the same session, each against the same rounds' references.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, rmSync, statSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Program, freshHome, sleep, waitUntil } from '../../tests/e2e/harness';
import { commandName, processTree, pssKb, samplePss, type PssPeak } from '../pss';

const [stateDir, tlsPort, countText, roundsText] = process.argv.slice(2);
const count = Number(countText);
const rounds = Number(roundsText ?? 3);
const HOOKS = '__orvalixTestHooks';
const ACCOUNT = 'bench';
const CLOCK_TICKS = 100;

const emit = (record: object) => process.stdout.write(`${JSON.stringify(record)}\n`);
const mb = (kb: number) => Number((kb / 1024).toFixed(1));
const median = (values: number[]) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// CPU seconds (user + system) a process has used so far.
function cpuSeconds(pid: number): number {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
  } catch {
    return 0;
  }
}

// The driver this process started; the program and its web processes run under it.
const driverPid = () =>
  processTree(process.pid).find((pid) => commandName(pid) === 'WebKitWebDriver');
const notDriver = (pid: number) => commandName(pid) === 'WebKitWebDriver';

function fileSize(dir: string, name: string): number | null {
  for (const entry of readdirSync(dir)) {
    const path = join(dir, entry);
    const st = statSync(path);
    if (entry === name) return st.size;
    if (st.isDirectory()) {
      const found = fileSize(path, name);
      if (found !== null) return found;
    }
  }
  return null;
}

async function storedCount(program: Program, query: string): Promise<number> {
  const db = await program.invoke('sql:load', { db: 'sqlite:tamsel.db' });
  if (!db.ok) throw new Error(`sql:load: ${db.error}`);
  const answer = await program.invoke('sql:select', { db: db.value, query, values: [] });
  if (!answer.ok) throw new Error(`sql:select: ${answer.error}`);
  return Number((answer.value as { rows: unknown[][] }).rows[0][0]);
}

interface PageTimes {
  done?: number;
  native: Record<string, { calls: number; s: number }>;
  failed?: string;
  texts: [number, string][];
}

async function orvalixRound(round: number, label: string): Promise<{ wall: number; pss: PssPeak }> {
  const env: NodeJS.ProcessEnv = {
    ...freshHome(),
    // The test Dovecot's CA is the only one trusted; the server is reached
    // as "localhost", the name its certificate carries.
    SSL_CERT_FILE: join(stateDir, 'ca.pem'),
  };
  const launched = performance.now();
  const sampler = samplePss(driverPid, notDriver);
  const program = await Program.start([], env);
  try {
    await waitUntil('the test hooks', () => program.exec<boolean>(`return !!window[arguments[0]]`, HOOKS));
    const startup = (performance.now() - launched) / 1000;
    // What the program holds once started, before the account: the floor of its peak.
    const atRestKb = processTree(driverPid() ?? process.pid, notDriver).reduce((sum, pid) => sum + pssKb(pid), 0);
    // Every mail of the generated corpus is older than a year: the period
    // covers it all (the setting's own row, as the settings page writes it).
    const db = await program.invoke('sql:load', { db: 'sqlite:tamsel.db' });
    if (!db.ok) throw new Error(`sql:load: ${db.error}`);
    const set = await program.invoke('sql:execute', {
      db: db.value,
      query: "INSERT INTO settings (key, value) VALUES ('sync_period_days', '36500') ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      values: [],
    });
    if (!set.ok) throw new Error(`setting: ${set.error}`);
    const cpuBefore = new Map(processTree(driverPid() ?? process.pid, notDriver).map((p) => [p, cpuSeconds(p)]));
    const added = await program.execAsync<{ id?: string; error?: string }>(
      `const [hooks, account, done] = arguments;
       const times = { texts: [] };
       window.__benchSync = times;
       const started = performance.now();
       const seen = () => {
         const el = document.querySelector('[data-testid="sync-status"]');
         const text = el ? el.textContent : null;
         if (!text || (times.texts.length && times.texts[times.texts.length - 1][1] === text)) return;
         const at = (performance.now() - started) / 1000;
         times.texts.push([at, text]);
         if (text === 'Sync complete' && times.done === undefined) times.done = at;
         if (text.startsWith('Sync failed') && times.failed === undefined) times.failed = text;
       };
       new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });
       // The time the page waits for each kind of native call, as run.ts
       // counts it on the test host; the command is read off the message's start.
       const waits = {};
       times.native = waits;
       const handler = window.webkit.messageHandlers.orvalix;
       const post = handler.postMessage.bind(handler);
       handler.postMessage = (message) => {
         const head = typeof message === 'string' ? message.slice(0, 400) : '';
         const named = /"cmd":"([^"]+)"/.exec(head);
         // SQL by its statement's first words and table ("INSERT INTO messages").
         const query = /"query":"\\s*(\\w+(?:\\s+\\w+){0,2})/.exec(head);
         const kind = !named ? 'other' : named[1].startsWith('sql:') ? 'sql ' + (query ? query[1].replace(/\\s+/g, ' ') : named[1]) : named[1];
         const asked = performance.now();
         const answer = post(message);
         const count = () => {
           const w = (waits[kind] = waits[kind] || { calls: 0, s: 0 });
           w.calls += 1;
           w.s += (performance.now() - asked) / 1000;
         };
         answer.then(count, count);
         return answer;
       };
       window[hooks].addImapAccount(account).then((id) => done({ id }), (e) => done({ error: String(e) }));`,
      HOOKS,
      {
        id: ACCOUNT,
        email: 'alice@example.org',
        displayName: 'Bench',
        avatarUrl: null,
        imapHost: 'localhost',
        imapPort: Number(tlsPort),
        imapSecurity: 'ssl',
        smtpHost: 'localhost',
        smtpPort: 9,
        smtpSecurity: 'none',
        imapUsername: 'alice',
        authMethod: 'password',
        password: 'secret',
        acceptInvalidCerts: false,
      },
    );
    if (added.error) throw new Error(`adding the account: ${added.error}`);
    // Asked once a second: the page's own clock times the sync, and each
    // question is a script the page runs.
    let times: PageTimes | null = null;
    for (const deadline = Date.now() + 30 * 60_000; !times; await sleep(1000)) {
      if (Date.now() > deadline) throw new Error('no "Sync complete" within 30 minutes');
      const t = await program.exec<PageTimes | null>('return window.__benchSync || null');
      if (t?.failed) throw new Error(t.failed);
      if (t?.done !== undefined) times = t;
    }
    const pss = sampler.stop();
    const cpu: Record<string, number> = {};
    for (const pid of processTree(driverPid() ?? process.pid, notDriver)) {
      const name = commandName(pid);
      cpu[name] = Number(((cpu[name] ?? 0) + cpuSeconds(pid) - (cpuBefore.get(pid) ?? 0)).toFixed(1));
    }
    const stored = await storedCount(program, `SELECT COUNT(*) FROM messages WHERE account_id = '${ACCOUNT}'`);
    const hits = await storedCount(program, "SELECT COUNT(*) FROM messages_fts WHERE messages_fts MATCH 'deadline'");
    const phaseAt = (prefix: string) => times.texts.find(([, text]) => text.startsWith(prefix))?.[0] ?? null;
    const wall = times.done as number;
    emit({
      side: label,
      round,
      count,
      stored,
      ftsHits: hits,
      wall: Number(wall.toFixed(2)),
      startup: Number(startup.toFixed(2)),
      // When the status line first showed each phase, seconds after the account was added.
      firstShown: { messages: phaseAt('Syncing: '), threads: phaseAt('Building threads'), texts: times.texts.length },
      native: Object.fromEntries(
        Object.entries(times.native).map(([k, v]) => [k, { calls: v.calls, s: Number(v.s.toFixed(2)) }]),
      ),
      cpuS: cpu,
      atRestPssMb: mb(atRestKb),
      peakPssMb: { total: mb(pss.totalKb), ...Object.fromEntries(Object.entries(pss.byCommand).map(([k, v]) => [k, mb(v)])) },
      pssSamples: pss.samples,
      dbBytes: fileSize(env.XDG_DATA_HOME as string, 'tamsel.db'),
    });
    if (stored !== count) throw new Error(`stored ${stored} of ${count} messages`);
    if (!hits) throw new Error('the full-text query found nothing');
    return { wall, pss };
  } finally {
    sampler.stop();
    await program.close();
    rmSync(env.HOME as string, { recursive: true, force: true });
  }
}

// One reference program, timed as a whole run, its tree sampled.
async function reference(command: string, args: string[], env: NodeJS.ProcessEnv = process.env): Promise<{ wall: number; pss: PssPeak }> {
  const started = performance.now();
  const child = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const sampler = samplePss(() => child.pid);
  const code = await new Promise<number | null>((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', resolve);
  });
  const wall = (performance.now() - started) / 1000;
  const pss = sampler.stop();
  if (code !== 0) throw new Error(`${command} exited ${code}`);
  return { wall, pss };
}

async function referenceRound(round: number): Promise<{ wall: number; mbsync: PssPeak; notmuch: PssPeak }> {
  const maildir = join(stateDir, 'maildir');
  rmSync(maildir, { recursive: true, force: true });
  mkdirSync(maildir);
  const mbsync = await reference('mbsync', ['-q', '-c', join(stateDir, 'mbsyncrc'), 'bench']);
  const notmuch = await reference('notmuch', ['new', '--quiet'], { ...process.env, NOTMUCH_CONFIG: join(stateDir, 'notmuch-config') });
  const files = ['cur', 'new'].flatMap((sub) => {
    try {
      return readdirSync(join(maildir, 'Bench', sub));
    } catch {
      return [];
    }
  }).length;
  const wall = mbsync.wall + notmuch.wall;
  emit({
    side: 'reference',
    round,
    maildirMessages: files,
    mbsync: Number(mbsync.wall.toFixed(2)),
    notmuch: Number(notmuch.wall.toFixed(2)),
    wall: Number(wall.toFixed(2)),
    peakPssMb: { mbsync: mb(mbsync.pss.totalKb), notmuch: mb(notmuch.pss.totalKb) },
    pssSamples: { mbsync: mbsync.pss.samples, notmuch: notmuch.pss.samples },
  });
  if (files !== count) throw new Error(`the Maildir holds ${files} of ${count} messages`);
  return { wall, mbsync: mbsync.pss, notmuch: notmuch.pss };
}

const loadAverage = () => Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);

async function main(): Promise<void> {
  const after = process.env.ORVALIX_BIN as string;
  const before = process.env.ORVALIX_BIN_BEFORE;
  const builds = before ? [{ label: 'before', bin: before }, { label: 'after', bin: after }] : [{ label: 'orvalix', bin: after }];
  const walls = new Map(builds.map((b) => [b.label, [] as number[]]));
  const ratios = new Map(builds.map((b) => [b.label, [] as number[]]));
  const peaks = new Map(builds.map((b) => [b.label, 0]));
  const theirs: number[] = [];
  let theirPeak = 0;
  const loads: number[] = [];
  for (let round = 1; round <= rounds; round++) {
    const ours = new Map<string, number>();
    for (const { label, bin } of builds) {
      loads.push(loadAverage());
      process.env.ORVALIX_BIN = bin;
      const a = await orvalixRound(round, label);
      ours.set(label, a.wall);
      walls.get(label)?.push(a.wall);
      peaks.set(label, Math.max(peaks.get(label) ?? 0, a.pss.totalKb));
    }
    loads.push(loadAverage());
    const b = await referenceRound(round);
    theirs.push(b.wall);
    for (const [label, wall] of ours) ratios.get(label)?.push(wall / b.wall);
    theirPeak = Math.max(theirPeak, b.mbsync.totalKb, b.notmuch.totalKb);
  }
  loads.push(loadAverage());
  const round2 = (v: number) => Number(v.toFixed(2));
  emit({
    summary: true,
    count,
    rounds,
    referenceMedian: round2(median(theirs)),
    ...Object.fromEntries(
      builds.map(({ label }) => [
        label,
        {
          wallMedian: round2(median(walls.get(label) ?? [])),
          ratioMedian: round2(median(ratios.get(label) ?? [])),
          ratios: (ratios.get(label) ?? []).map(round2),
          peakPssMb: mb(peaks.get(label) ?? 0),
          pssRatio: round2((peaks.get(label) ?? 0) / theirPeak),
        },
      ]),
    ),
    ratioTarget: 0.5,
    referencePeakPssMb: mb(theirPeak),
    pssTarget: 4,
    loadAverage: { min: Math.min(...loads), max: Math.max(...loads) },
  });
}

main().catch((e: unknown) => {
  process.stderr.write(`bench/sync/e2e.ts failed: ${e instanceof Error ? e.stack : String(e)}\n`);
  process.exit(1);
});
