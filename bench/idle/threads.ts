// Memory after use: the real program with one IMAP account of a test Dovecot
// (ORVALIX_THREADS_MESSAGES messages, one thread each, a few KB of HTML per
// body), shipped rendering. Threads are opened one after the other, the
// first by a click on its row, each next by "j", each left 300 ms to paint:
// with ORVALIX_THREADS_ORDER unset, each once as a user goes down the list
// (which loads its next page when its end comes into view, so the loaded list
// grows, while only the rows in view are drawn); with "first-page", the first
// page's 50 over and over. After 5 and after
// ORVALIX_THREADS_OPENED threads the program settles 10 s and the PSS of its
// processes is taken apart (UI process, web process, network process, and
// the web and UI processes' by kind of mapping), with what the page holds:
// mounted list rows, message frames, thread views, and from WebKit's
// inspector the JavaScript heap's size and its documents, frames, windows
// and observers. Then again after a minute of rest, and after a full garbage
// collection asked of the inspector; last, the heap's classes that grew most.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { Program, freePort, freshHome, runScript, sleep, waitUntil } from "../../tests/e2e/harness";
import { type HeapFigures, Inspector } from "./inspector";
import { type PssParts, anonymousMb, processes, programPids, pssByMapping, pssParts } from "./procs";

// The page's test hooks (tests/e2e/mailSession.ts names them; that module
// runs only under vitest).
const HOOKS = "__orvalixTestHooks";
const MAIL = "__orvalixMailTestHooks";


const MESSAGES = Number(process.env.ORVALIX_THREADS_MESSAGES ?? 2000);
const OPENED = Number(process.env.ORVALIX_THREADS_OPENED ?? 500);
const SETTLE_MS = 300;
// "down": each thread once, going down the list (it grows page by page);
// "first-page": the first page's threads over and over, so that the list
// stays as it is and only the opening itself can leave anything behind.
// "none": no thread opened, the window only kept in use for as long as an
// opening takes, so that what grows with time alone is told apart.
const ORDER = process.env.ORVALIX_THREADS_ORDER === "first-page" ? "first-page" : process.env.ORVALIX_THREADS_ORDER === "none" ? "none" : "down";
const FIRST_PAGE = 50;
const IN_PAGE = process.env.ORVALIX_THREADS_DRIVER === "page";
const SERVERS = join(__dirname, "..", "..", "tests", "servers");
const user = `page-bench-${randomBytes(4).toString("hex")}`;

function body(n: number): string {
  const paragraph = `<p>Message ${n}: ${"the quarterly figures and the plans for the next weeks ".repeat(8)}</p>`;
  return `<html><body><h2>Note ${n}</h2>${paragraph.repeat(6)}<table>${"<tr><td>a</td><td>b</td></tr>".repeat(20)}</table></body></html>`;
}

// A minute apart, the newest a day old: inside the first pass's period
// whenever the bench runs.
function raw(n: number): string {
  const date = new Date(Date.now() - (24 * 60 + MESSAGES - n) * 60_000).toUTCString().replace("GMT", "+0000");
  return [
    `From: Sender ${n % 50} <sender${n % 50}@example.org>`,
    `To: ${user}@example.org`,
    `Subject: Bench thread ${String(n).padStart(5, "0")}`,
    `Message-ID: <bench-${n}@example.org>`,
    `Date: ${date}`,
    "MIME-Version: 1.0",
    "Content-Type: text/html; charset=utf-8",
    "",
    body(n),
    "",
  ].join("\r\n");
}

// Written straight into the Maildir: thousands of deliveries one by one take
// minutes.
function fill(dovecotDir: string): void {
  const inbox = join(dovecotDir, "mail", user, "new");
  mkdirSync(inbox, { recursive: true });
  for (let n = 0; n < MESSAGES; n++) writeFileSync(join(inbox, `${1_700_000_000 + n}.M${n}P1.bench`), raw(n));
  execFileSync("chown", ["-R", "dovecot:dovecot", join(dovecotDir, "mail", user)]);
}

// What the page holds natively without a JavaScript object to show for it:
// elements (its own and its frames'), style rules, history entries, timing
// entries.
interface Held {
  rows: number;
  frames: number;
  views: number;
  elements: number;
  styleRules: number;
  history: number;
  timings: number;
}

const held = (program: Program) =>
  program.exec<Held>(
    `let elements = document.getElementsByTagName('*').length;
     for (const frame of document.querySelectorAll('iframe')) elements += frame.contentDocument?.getElementsByTagName('*').length ?? 0;
     let styleRules = 0;
     for (const sheet of document.styleSheets) { try { styleRules += sheet.cssRules.length; } catch { /* another origin's */ } }
     return { rows: document.querySelectorAll('[data-thread-row]').length,
              frames: document.querySelectorAll('iframe').length,
              views: document.querySelectorAll('[data-thread-view]').length,
              elements, styleRules, history: history.length, timings: performance.getEntries().length }`,
  );

const openId = (program: Program) =>
  program.exec<string | null>("return document.querySelector('[data-thread-view]')?.getAttribute('data-thread-view') ?? null");

// Opens the n-th thread (0-based) as a user going down the list does: the
// first by a click on the list's first row, each next one by "j", which
// scrolls the list along (the list draws only the rows in view, and loads
// the next page as its end comes into view).
async function openNth(program: Program, n: number): Promise<void> {
  if (IN_PAGE) return openNthInPage(program, n);
  const before = await openId(program);
  if (n === 0) {
    // Found and clicked in one script: the list draws its rows anew once
    // scrolled, so a row found by one call may be gone by the next.
    await waitUntil("the first row", () =>
      program.exec<string | null>(
        `const scroller = document.querySelector('[data-testid="thread-scroller"]');
         if (scroller && scroller.scrollTop !== 0) { scroller.scrollTop = 0; return null; }
         const row = document.querySelector('[data-thread-row]');
         if (!row) return null;
         row.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: 200, clientY: 200 }));
         return row.getAttribute('data-thread-row');`,
      ),
    );
  } else {
    await program.exec("document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'j', bubbles: true }))");
  }
  await waitUntil(`thread ${n}`, async () => {
    const id = await openId(program);
    if (id === null || id === before) return false;
    return program.exec<boolean>(
      "return !!document.querySelector('[data-thread-view=\"' + arguments[0] + '\"][data-messages-loaded] iframe')",
      id,
    );
  }, 60_000);
  await sleep(SETTLE_MS);
}

// The same in one script that waits in the page: one WebDriver call per
// thread instead of a poll every 100 ms.
async function openNthInPage(program: Program, n: number): Promise<void> {
  const result = await program.execAsync<string>(
    `const [first, settleMs, done] = arguments;
     const openId = () => document.querySelector('[data-thread-view]')?.getAttribute('data-thread-view') ?? null;
     const before = openId();
     if (first) {
       const scroller = document.querySelector('[data-testid="thread-scroller"]');
       if (scroller) scroller.scrollTop = 0;
       const row = document.querySelector('[data-thread-row]');
       if (!row) return done("no row");
       row.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: 200, clientY: 200 }));
     } else {
       document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'j', bubbles: true }));
     }
     const end = Date.now() + 60000;
     const poll = () => {
       const id = openId();
       if (id !== null && id !== before && document.querySelector('[data-thread-view="' + id + '"][data-messages-loaded] iframe')) {
         setTimeout(() => done("ok"), settleMs);
       } else if (Date.now() > end) done("timeout");
       else setTimeout(poll, 20);
     };
     poll();`,
    n === 0,
    SETTLE_MS,
  );
  if (result !== "ok") throw new Error(`thread ${n}: ${result}`);
}

// A pointer move over the list, then as long as an opening takes.
async function stayInUse(program: Program): Promise<void> {
  await program.exec("document.body.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: 300, clientY: 300 }))");
  await sleep(SETTLE_MS + 150);
}

interface Row extends Held {
  after: string;
  pss: PssParts;
  heapMb: number | null;
  heap: HeapFigures | null;
}

// Classes whose number follows what the page holds: documents and frames
// (message bodies), elements, observers.
const WATCHED = ["HTMLDocument", "HTMLIFrameElement", "Window", "HTMLDivElement", "ResizeObserver", "MutationObserver"];

async function measure(program: Program, inspector: Inspector | null, label: string, settleMs = 10_000): Promise<Row> {
  await sleep(settleMs);
  // Memory first: a heap snapshot costs the web process some tens of MB
  // while it is built, and the UI process as much while it relays it.
  const pids = programPids();
  const pss = pssParts(pids);
  const byKind = Object.fromEntries(
    processes()
      .filter((p) => pids.includes(p.pid) && (p.comm === "orvalix" || p.comm.startsWith("WebKitWebProces")))
      .map((p) => [p.comm === "orvalix" ? "ui" : "web", pssByMapping(p.pid)]),
  );
  const counts = await held(program);
  const heap = inspector ? await inspector.heap().catch((e) => (console.error(`heap snapshot: ${String(e)}`), null)) : null;
  const row = { after: label, pss, ...counts, heapMb: heap ? Math.round((heap.bytes / 1024 / 1024) * 10) / 10 : null, heap };
  const watched = Object.fromEntries(WATCHED.map((name) => [name, heap?.classes.get(name)?.[0] ?? 0]));
  console.log(JSON.stringify({ ...row, heap: undefined, objects: watched, mappings: byKind }));
  return row;
}

// The inspector socket WebKitWebDriver had the program open.
function inspectorAddress(): string | null {
  const ui = processes().find((p) => p.comm === "orvalix" && programPids().includes(p.pid));
  if (!ui) return null;
  const environ = readFileSync(`/proc/${ui.pid}/environ`, "utf8").split("\0");
  return environ.find((e) => e.startsWith("WEBKIT_INSPECTOR_SERVER="))?.slice("WEBKIT_INSPECTOR_SERVER=".length) ?? null;
}

const dovecotDir = mkdtempSync(join(tmpdir(), "orvalix-bench-threads-dovecot-"));
const imapPort = await freePort();
let program: Program | null = null;
let inspector: Inspector | null = null;
try {
  await runScript(join(SERVERS, "dovecot/start.sh"), [dovecotDir, String(await freePort()), String(await freePort()), String(imapPort), "http://127.0.0.1:9/introspect?token="]);
  fill(dovecotDir);
  console.error(`filled ${MESSAGES} messages`);
  program = await Program.start([], freshHome());
  // ORVALIX_THREADS_INSPECTOR=off leaves the inspector unconnected, as a
  // user's program runs: no heap figures then.
  const address = process.env.ORVALIX_THREADS_INSPECTOR === "off" ? null : inspectorAddress();
  inspector = address
    ? await Inspector.connect(address).catch((e) => {
        console.error(`no inspector, so no heap figures: ${String(e)}`);
        return null;
      })
    : null;
  await waitUntil("the test hooks", () => program!.exec<boolean>("return !!window[arguments[0]] && !!window[arguments[1]]", HOOKS, MAIL), 60_000);
  // ORVALIX_THREADS_MOTION=off: the background at rest ("reduce-motion"), so
  // that what the motion's steps cost is not read as the threads' cost.
  if (process.env.ORVALIX_THREADS_MOTION === "off") await program.exec("document.documentElement.classList.add('reduce-motion')");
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
  // The first pass is done when every message is stored.
  const stored = async () =>
    (
      await program!.execAsync<unknown[]>(
        `const [hooks, id, done] = arguments; window[hooks].storedThreads(id).then(done, () => done([]));`,
        MAIL,
        id,
      )
    ).length;
  let last = 0;
  await waitUntil(
    "the first sync",
    async () => {
      last = await stored();
      if (last < MESSAGES) await sleep(2000);
      return last >= MESSAGES;
    },
    900_000,
  );
  console.error(`first sync done: ${last} threads`);
  await waitUntil("the list", () => program!.exec<boolean>("return document.querySelectorAll('[data-thread-row]').length > 0"), 60_000);
  const rows: Row[] = [];
  const started = Date.now();
  for (let n = 0; n < OPENED; n++) {
    if (ORDER === "none") await stayInUse(program);
    else await openNth(program, ORDER === "down" ? n : n % FIRST_PAGE);
    if (n + 1 === 5) rows.push(await measure(program, inspector, "5 threads"));
    if ((n + 1) % 50 === 0) {
      const pids = programPids();
      const pss = pssParts(pids);
      const web = processes().find((p) => pids.includes(p.pid) && p.comm.startsWith("WebKitWebProces"));
      console.error(
        `${n + 1} threads opened, ${Math.round((Date.now() - started) / 1000)} s: PSS web ${pss.web} MB, UI ${pss.ui} MB; web anonymous ${web ? anonymousMb(web.pid) : 0} MB`,
      );
    }
  }
  rows.push(await measure(program, inspector, `${OPENED} threads`));
  rows.push(await measure(program, inspector, `${OPENED} threads, a minute's rest`, 60_000));
  if (inspector) {
    await inspector.gc();
    rows.push(await measure(program, inspector, `${OPENED} threads, full GC`, 5000));
  }
  console.log(
    `\n| opened | PSS all (MB) | UI | web | network | JS heap (MB) | list rows | frames | thread views | elements | style rules | history | timings |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|`,
  );
  for (const r of rows) {
    console.log(
      `| ${r.after} | ${r.pss.total} | ${r.pss.ui} | ${r.pss.web} | ${r.pss.network} | ${r.heapMb ?? "–"} | ${r.rows} | ${r.frames} | ${r.views} | ${r.elements} | ${r.styleRules} | ${r.history} | ${r.timings} |`,
    );
  }
  const [first, end] = [rows[0].heap, rows[rows.length - 1].heap];
  if (first && end) {
    const grown = [...end.classes.entries()]
      .map(([name, [count, bytes]]) => [name, count - (first.classes.get(name)?.[0] ?? 0), bytes - (first.classes.get(name)?.[1] ?? 0)] as const)
      .sort((a, b) => b[2] - a[2])
      .slice(0, 12);
    console.log(`\nJS heap classes grown from "${rows[0].after}" to "${rows[rows.length - 1].after}" (objects, KB):`);
    for (const [name, count, bytes] of grown) console.log(`  ${name}: ${count > 0 ? "+" : ""}${count}, ${Math.round(bytes / 1024)} KB`);
  }
  console.log(`\nPSS ratio ${OPENED} / 5: ${(rows[1].pss.total / rows[0].pss.total).toFixed(2)} (web ${(rows[1].pss.web / rows[0].pss.web).toFixed(2)}, UI ${(rows[1].pss.ui / rows[0].pss.ui).toFixed(2)})`);
} finally {
  inspector?.close();
  await program?.close();
  await runScript(join(SERVERS, "dovecot/stop.sh"), [dovecotDir]).catch(() => undefined);
  rmSync(dovecotDir, { recursive: true, force: true });
}
process.exit(0);
