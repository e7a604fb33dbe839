// Received HTML carried into the composer as a reply or forward quote. The
// composer lives in the main page, outside any sandbox: the hostile and the
// remote-content corpora, quoted, must run nothing and load nothing there. A
// loopback server counts every request; the window's policy admits it in
// every fetch directive (ORVALIX_TEST_CSP_ORIGIN), so only the program's own
// handling stands between a quote and that server.
import { createServer, type Server } from "node:http";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { corpusHtml, REMOTE, XSS } from "./contentCorpora";
import { Program, freshHome, sleep, waitUntil } from "./harness";
import { closeServer, listenLocally, storeSql } from "./mailSession";

const ACCOUNT = "acc-quotes";

let server: Server;
let origin = "";
const requests: string[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    requests.push(req.url ?? "");
    res.writeHead(200, { "Content-Type": "image/gif", "Access-Control-Allow-Origin": "*" });
    res.end(Buffer.from("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==", "base64"));
  });
  origin = await listenLocally(server);
});

afterAll(async () => {
  await closeServer(server);
});

let program: Program;

const sql = (query: string, values: unknown[] = []) => storeSql(program, query, values);

async function store(tag: string, html: string): Promise<void> {
  const thread = `t-${tag}`;
  await sql(
    `INSERT INTO threads (id, account_id, subject, snippet, last_message_at, message_count, is_read)
     VALUES ($1, $2, $3, 's', $4, 1, 1)`,
    [thread, ACCOUNT, `Case ${tag}`, Date.now()],
  );
  await sql("INSERT INTO thread_labels (account_id, thread_id, label_id) VALUES ($1, $2, 'INBOX')", [ACCOUNT, thread]);
  await sql(
    `INSERT INTO messages (id, account_id, thread_id, from_address, from_name, to_addresses, subject, snippet, date, body_html, body_text)
     VALUES ($1, $2, $3, 'sender@example.org', 'Sender', 'me@example.org', $4, 's', $5, $6, NULL)`,
    [`m-${tag}`, ACCOUNT, thread, `Case ${tag}`, Date.now(), html],
  );
}

beforeAll(async () => {
  program = await Program.start([], { ...freshHome(), ORVALIX_TEST_CSP_ORIGIN: origin });
  await sql("INSERT INTO accounts (id, email, provider, is_active) VALUES ($1, 'me@example.org', 'imap', 1)", [ACCOUNT]);
  await sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('block_remote_images', 'true')");
  await store("xss", corpusHtml(XSS, `${origin}/xss`));
  await store("remote", corpusHtml(REMOTE, `${origin}/remote`));
  await program.reload();
  await program.waitUntilReady();
});

afterAll(async () => {
  await program?.close();
});

// Long enough for anything the engine would still fetch to reach the server.
const settle = () => sleep(2_000);

// What of the quote made it into the composer's editor that could run or load.
const editorFindings = () =>
  program.exec<string[]>(`
    const root = document.querySelector('[data-composer-editor]');
    const found = [];
    for (const el of root.querySelectorAll('script, iframe, object, embed, style, link, meta, base, form, svg, math, video, audio, picture, source')) found.push(el.tagName);
    for (const el of root.querySelectorAll('*')) for (const a of el.attributes) {
      if (a.name.startsWith('on')) found.push(el.tagName + ' ' + a.name);
      if (/javascript:|data:text|^https?:|url\\(/i.test(a.value)) found.push(el.tagName + ' ' + a.name + '=' + a.value.slice(0, 60));
    }
    return found;`);

describe("received HTML quoted in the composer", () => {
  it.each([
    ["the hostile corpus as a reply", "xss", 'button[title="Reply (r)"]'],
    ["the hostile corpus as a forward", "xss", 'button[title="Forward (f)"]'],
    ["the remote-content corpus as a reply", "remote", 'button[title="Reply (r)"]'],
    ["the remote-content corpus as a forward", "remote", 'button[title="Forward (f)"]'],
  ])("%s runs nothing and loads nothing", async (_name, tag, button) => {
    requests.length = 0;
    await program.exec(`location.hash = "#/mail/inbox/thread/" + arguments[0]`, `t-${tag}`);
    await program.waitForSelector(`[data-thread-view="t-${tag}"] ${button}`);
    await settle();
    // The reading pane itself loads nothing: whatever arrives now is the composer's.
    expect(requests).toEqual([]);
    await program.exec("document.querySelector(arguments[0]).click()", `[data-thread-view="t-${tag}"] ${button}`);
    await program.waitForSelector("[data-composer-panel] [data-composer-editor]");
    await waitUntil("the quote in the editor", () =>
      program.exec<boolean>("return document.querySelector('[data-composer-editor]').textContent.length > 0"),
    );
    await settle();
    expect(requests).toEqual([]);
    expect(await editorFindings()).toEqual([]);
    // Every link in the quote, pressed, goes nowhere.
    await program.exec(`for (const a of document.querySelectorAll('[data-composer-editor] a')) a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));`);
    await settle();
    expect(requests).toEqual([]);
    expect(await program.exec<string>("return location.hash")).toBe(`#/mail/inbox/thread/t-${tag}`);
    await program.exec(`document.querySelector('[data-composer-panel] button[aria-label="Close"]').click()`);
    await waitUntil("the composer to close", async () => !(await program.exec<boolean>("return !!document.querySelector('[data-composer-panel]')")));
  });
});
