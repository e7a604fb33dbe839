// Memory after use: the real program with one IMAP account of a test Dovecot
// (ORVALIX_THREADS_MESSAGES messages, one thread each, a few KB of HTML per
// body), shipped rendering. Threads are opened one after the other by a click
// on their row, as a user goes down the list (the list loads its next page
// when scrolled to its end); after 5 and after ORVALIX_THREADS_OPENED threads
// the program settles 10 s and the summed PSS of all its processes is taken,
// with what the page holds: mounted list rows, message frames, thread views.
import { randomBytes } from "node:crypto";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { Program, freePort, freshHome, sleep, waitUntil } from "../../tests/e2e/harness";
import { pssMb, programPids } from "./procs";

// The page's test hooks (tests/e2e/mailSession.ts names them; that module
// runs only under vitest).
const HOOKS = "__orvalixTestHooks";
const MAIL = "__orvalixMailTestHooks";

async function runScript(file: string, args: string[]): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const child = spawn(file, args, { stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`${file} failed (exit ${code}): ${output}`))));
  });
}

const MESSAGES = Number(process.env.ORVALIX_THREADS_MESSAGES ?? 2000);
const OPENED = Number(process.env.ORVALIX_THREADS_OPENED ?? 500);
const SERVERS = join(__dirname, "..", "..", "tests", "servers");
const user = `page-bench-${randomBytes(4).toString("hex")}`;

function body(n: number): string {
  const paragraph = `<p>Message ${n}: ${"the quarterly figures and the plans for the next weeks ".repeat(8)}</p>`;
  return `<html><body><h2>Note ${n}</h2>${paragraph.repeat(6)}<table>${"<tr><td>a</td><td>b</td></tr>".repeat(20)}</table></body></html>`;
}

function raw(n: number): string {
  const date = new Date(Date.UTC(2026, 0, 1) + n * 60_000).toUTCString().replace("GMT", "+0000");
  return [
    `From: Sender ${n % 50} <sender${n % 50}@example.org>`,
    `To: ${user}@example.org`,
    `Subject: Bench thread ${String(n).padStart(5, "0")}`,
    `Message-ID: <bench-${n}@example.org>`,
    `Date: ${date}`,
    "",
    body(n),
    "",
  ].join("\r\n");
}

async function save(config: string, n: number): Promise<void> {
  const child = spawn("doveadm", ["-c", config, "save", "-u", user, "-m", "INBOX"]);
  const done = new Promise<void>((resolve, reject) =>
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`doveadm save exited ${code}`)))),
  );
  child.stdin.end(raw(n));
  await done;
}

interface Held {
  rows: number;
  frames: number;
  views: number;
}

const held = (program: Program) =>
  program.exec<Held>(
    `return { rows: document.querySelectorAll('[data-thread-row]').length,
              frames: document.querySelectorAll('iframe').length,
              views: document.querySelectorAll('[data-thread-view]').length }`,
  );

// Clicks the n-th row (0-based), scrolling the list to its end until it is loaded.
async function openNth(program: Program, n: number): Promise<void> {
  const id = await waitUntil(
    `row ${n}`,
    () =>
      program.exec<string | null>(
        `const rows = [...document.querySelectorAll('[data-thread-row]')];
         if (rows.length > arguments[0]) return rows[arguments[0]].getAttribute('data-thread-row');
         rows[rows.length - 1]?.scrollIntoView({ block: 'end' });
         return null;`,
        n,
      ),
    60_000,
  );
  await program.exec(
    `const el = document.querySelector('[data-thread-row="' + arguments[0] + '"]');
     el.scrollIntoView({ block: 'nearest' });
     el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: 200, clientY: 200 }));`,
    id,
  );
  await waitUntil(`thread ${n}`, () =>
    program.exec<boolean>("return !!document.querySelector('[data-thread-view=\"' + arguments[0] + '\"][data-messages-loaded]')", id),
  );
}

async function measure(program: Program, label: string) {
  await sleep(10_000);
  const row = { after: label, pssMb: Math.round(pssMb(programPids())), ...(await held(program)) };
  console.log(JSON.stringify(row));
  return row;
}

const dovecotDir = mkdtempSync(join(tmpdir(), "orvalix-bench-threads-dovecot-"));
const config = join(dovecotDir, "dovecot.conf");
const imapPort = await freePort();
let program: Program | null = null;
try {
  await runScript(join(SERVERS, "dovecot/start.sh"), [dovecotDir, String(await freePort()), String(await freePort()), String(imapPort), "http://127.0.0.1:9/introspect?token="]);
  for (let n = 0; n < MESSAGES; n += 8) await Promise.all(Array.from({ length: Math.min(8, MESSAGES - n) }, (_, k) => save(config, n + k)));
  console.error(`filled ${MESSAGES} messages`);
  program = await Program.start([], freshHome());
  await waitUntil("the test hooks", () => program!.exec<boolean>("return !!window[arguments[0]] && !!window[arguments[1]]", HOOKS, MAIL), 60_000);
  const account = {
    id: "bench", email: `${user}@example.org`, displayName: "Bench", avatarUrl: null,
    imapHost: "127.0.0.1", imapPort, imapSecurity: "none", smtpHost: "127.0.0.1", smtpPort: 9, smtpSecurity: "none",
    imapUsername: user, authMethod: "password", password: "secret", acceptInvalidCerts: false,
  };
  const id = await program.execAsync<string>(
    `const [hooks, account, done] = arguments; window[hooks].addImapAccount(account).then(done, (e) => done("failed: " + String(e)));`,
    HOOKS,
    account,
  );
  if (id.startsWith("failed")) throw new Error(id);
  console.error(`account ${id} added`);
  // The first pass is done when the stored threads stop growing.
  const stored = async () =>
    (
      await program!.execAsync<unknown[]>(
        `const [hooks, id, done] = arguments; window[hooks].storedThreads(id).then(done, () => done([]));`,
        MAIL,
        id,
      )
    ).length;
  let last = -1;
  await waitUntil(
    "the first sync",
    async () => {
      const now = await stored();
      const settled = now > 0 && now === last;
      last = now;
      if (!settled) await sleep(5000);
      return settled;
    },
    600_000,
  );
  console.error(`first sync done: ${last} threads`);
  await waitUntil("the list", () => program!.exec<boolean>("return document.querySelectorAll('[data-thread-row]').length > 0"), 60_000);
  const rows = [];
  for (let n = 0; n < OPENED; n++) {
    await openNth(program, n);
    if (n + 1 === 5) rows.push(await measure(program, "5 threads"));
  }
  rows.push(await measure(program, `${OPENED} threads`));
  console.log(`\n| opened | PSS (MB) | list rows | frames | thread views |\n|---|---|---|---|---|`);
  for (const r of rows) console.log(`| ${r.after} | ${r.pssMb} | ${r.rows} | ${r.frames} | ${r.views} |`);
  console.log(`\nPSS ratio ${OPENED} / 5: ${(rows[1].pssMb / rows[0].pssMb).toFixed(2)}`);
} finally {
  await program?.close();
  await runScript(join(SERVERS, "dovecot/stop.sh"), [dovecotDir]).catch(() => undefined);
  rmSync(dovecotDir, { recursive: true, force: true });
}
process.exit(0);
