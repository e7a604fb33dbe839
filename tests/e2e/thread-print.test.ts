// Printing a conversation whose message is hostile HTML: the print document,
// written by the message frame writer, runs nothing and fetches nothing. The
// corpus is the message-body one; the window's policy admits the counting
// server (ORVALIX_TEST_CSP_ORIGIN), so only the program's own measures stand
// between the document and that server. Remote images are not blocked in
// print, so the corpus holds no plain image.
import { createServer, type Server } from "node:http";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, freshHome, sleep, waitUntil } from "./harness";
import { XSS } from "./contentCorpora";
import { closeServer, listenLocally, storeSql } from "./mailSession";

const ACCOUNT = "acc-print";

let server: Server;
let origin = "";
const requests: string[] = [];

const corpusHtml = (base: string) =>
  Object.entries(XSS)
    .map(([name, payload]) => `<div data-case="${name}">${payload(`${base}/${name}`)}</div>`)
    .join("\n");

let program: Program;

const sql = (query: string, values: unknown[] = []) => storeSql(program, query, values);

beforeAll(async () => {
  server = createServer((req, res) => {
    requests.push(req.url ?? "");
    res.end();
  });
  origin = await listenLocally(server);
  program = await Program.start([], { ...freshHome(), ORVALIX_TEST_CSP_ORIGIN: origin });
  await sql("INSERT INTO accounts (id, email, provider, is_active) VALUES ($1, 'me@example.org', 'imap', 1)", [ACCOUNT]);
  await sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('mark_as_read_behavior', 'manual')");
  await sql(
    `INSERT INTO threads (id, account_id, subject, snippet, last_message_at, message_count, is_read)
     VALUES ('t-print', $1, '<b>Hostile</b> & co', 's', $2, 1, 1)`,
    [ACCOUNT, Date.now()],
  );
  await sql("INSERT INTO thread_labels (account_id, thread_id, label_id) VALUES ($1, 't-print', 'INBOX')", [ACCOUNT]);
  await sql(
    `INSERT INTO messages (id, account_id, thread_id, from_address, from_name, subject, snippet, date, body_html, body_text)
     VALUES ('m-print', $1, 't-print', 'eve@example.org', '<Eve>', 'Hostile', 's', $2, $3, NULL)`,
    [ACCOUNT, Date.now(), corpusHtml(`${origin}/print`)],
  );
  await program.reload();
  await program.waitUntilReady();
}, 120_000);

afterAll(async () => {
  await program?.close();
  await closeServer(server);
});

describe("printing a conversation", () => {
  it("writes the corpus into a print document that runs and fetches nothing", async () => {
    await program.exec(`location.hash = "#/mail/inbox/thread/t-print"`);
    await program.waitForSelector('button[title="Print"]');
    await waitUntil("the messages", () => program.exec<boolean>("return !!document.querySelector('[data-messages-loaded]')"));
    // The engine's print dialog would wait for a person: the print frame's
    // print() is replaced, and what it would print is kept.
    await program.exec(`
      const d = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, 'contentWindow');
      Object.defineProperty(HTMLIFrameElement.prototype, 'contentWindow', { configurable: true, get() {
        const w = d.get.call(this);
        if (w && this.hasAttribute('data-print-frame')) {
          const frame = this;
          w.print = () => { window.__printed = (window.__printed || 0) + 1; window.__printDoc = frame.contentDocument.documentElement.outerHTML; window.__printSandbox = frame.getAttribute('sandbox'); };
        }
        return w;
      } });`);
    await program.exec("document.querySelector('button[title=\"Print\"]').click()");
    await waitUntil("the print call", () => program.exec<number | null>("return window.__printed || null"));
    const doc = await program.exec<string>("return window.__printDoc");
    // Printing needs modals; nothing in the document may run.
    const sandbox = (await program.exec<string>("return window.__printSandbox")).split(/\s+/).sort();
    expect(sandbox).toEqual(["allow-modals", "allow-same-origin"]);
    expect(doc).toContain("<title>&lt;b&gt;Hostile&lt;/b&gt; &amp; co</title>");
    expect(doc).toContain("From: &lt;Eve&gt; &lt;eve@example.org&gt;");
    expect(doc).not.toMatch(/<script|onerror=|onload=|javascript:/i);
    await sleep(2_000);
    expect(requests).toEqual([]);
    // The frame goes a second after printing.
    await waitUntil("the print frame to go", () => program.exec<boolean>("return !document.querySelector('[data-print-frame]')"));
  });
});
