// Message bodies in the real program: hostile HTML runs nothing, and remote
// content loads nothing until the user asks. A loopback server counts every
// request it gets; the window's policy admits it in every fetch directive
// (ORVALIX_TEST_CSP_ORIGIN), so only the program's own blocking (sanitiser,
// DOM-level removal, the frame's policy and sandbox) stands between a
// message and that server. Messages are stored through the SQL bridge and
// opened through the reading pane.
import { mkdtempSync, readFileSync, existsSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { corpusHtml, REMOTE, XSS } from "./contentCorpora";
import { Program, freshHome, sleep, waitUntil } from "./harness";
import { closeServer, listenLocally, storeSql } from "./mailSession";

const ACCOUNT = "acc-safety";

// ---- the counting server ----------------------------------------------------

let server: Server;
let origin = "";
const requests: string[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    requests.push(req.url ?? "");
    const type = /\.css$|\/import|\/stylesheet/.test(req.url ?? "") ? "text/css" : "image/gif";
    res.writeHead(200, { "Content-Type": type, "Access-Control-Allow-Origin": "*" });
    // A 1x1 GIF, so an image that does load is a real image.
    res.end(type === "image/gif" ? Buffer.from("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==", "base64") : "");
  });
  origin = await listenLocally(server);
});

afterAll(async () => {
  await closeServer(server);
});

const requestsFor = (tag: string) => requests.filter((r) => r.startsWith(`/${tag}/`));

// What "Load images" may fetch: images only, never media, fonts, style
// sheets, frames or documents.
const IMAGE_REQUEST = /\.gif$|\.svg#?|use\.svg$/;

// ---- the program --------------------------------------------------------------

let program: Program;
let openerLog = "";

const sql = (query: string, values: unknown[] = []) => storeSql(program, query, values);

interface StoredMessage {
  tag: string;
  html: string;
  from?: string;
  labels?: string[];
  auth?: string | null;
}

async function store(m: StoredMessage): Promise<void> {
  const thread = `t-${m.tag}`;
  await sql(
    `INSERT INTO threads (id, account_id, subject, snippet, last_message_at, message_count, is_read)
     VALUES ($1, $2, $3, 's', $4, 1, 0)`,
    [thread, ACCOUNT, `Case ${m.tag}`, Date.now()],
  );
  for (const label of m.labels ?? ["INBOX"]) {
    await sql("INSERT INTO thread_labels (account_id, thread_id, label_id) VALUES ($1, $2, $3)", [ACCOUNT, thread, label]);
  }
  await sql(
    `INSERT INTO messages (id, account_id, thread_id, from_address, from_name, subject, snippet, date, body_html, body_text, auth_results)
     VALUES ($1, $2, $3, $4, 'Sender', $5, 's', $6, $7, NULL, $8)`,
    [`m-${m.tag}`, ACCOUNT, thread, m.from ?? "sender@example.org", `Case ${m.tag}`, Date.now(), m.html, m.auth ?? null],
  );
}

// Opens the thread in the reading pane and waits until its body's frame
// holds the written document.
async function open(tag: string, view = "inbox"): Promise<void> {
  await program.exec(`location.hash = "#/mail/" + arguments[0] + "/thread/" + arguments[1]`, view, `t-${tag}`);
  await waitUntil(`the body of ${tag}`, () =>
    program.exec<boolean>(
      `const f = document.querySelector('[data-testid="reading-pane"] iframe[title="Email content"][data-message-id="' + arguments[0] + '"]');
       return !!(f && f.contentDocument && f.contentDocument.body && f.contentDocument.head.querySelector('meta[http-equiv="Content-Security-Policy"]'));`,
      `m-${tag}`,
    ),
  );
}

const frameExpr = (tag: string) => `document.querySelector('iframe[title="Email content"][data-message-id="m-${tag}"]')`;

// Long enough for anything the engine would still fetch (a frame written,
// a refresh of 0 s, a lazy image) to reach the server.
const settle = () => sleep(2_000);

beforeAll(async () => {
  const env = freshHome();
  openerLog = join(mkdtempSync(join(env.HOME as string, "opener-")), "opened.log");
  program = await Program.start([], { ...env, ORVALIX_TEST_CSP_ORIGIN: origin, ORVALIX_TEST_OPENER_LOG: openerLog });
  await sql("INSERT INTO accounts (id, email, provider, is_active) VALUES ($1, 'me@example.org', 'imap', 1)", [ACCOUNT]);
  await sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('block_remote_images', 'true')");
  // The sender's panel would lie over a narrow pane, and its backdrop would
  // take the first click meant for a link.
  await sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('contact_sidebar_visible', 'false')");
  await sql("INSERT INTO image_allowlist (id, account_id, sender_address) VALUES ('al-1', $1, 'trusted@example.org')", [ACCOUNT]);
  await store({ tag: "xss", html: corpusHtml(XSS, `${origin}/xss`) });
  await store({ tag: "remote", html: corpusHtml(REMOTE, `${origin}/remote`) });
  await store({ tag: "spam", html: corpusHtml(REMOTE, `${origin}/spam`), from: "Trusted@Example.org", labels: ["SPAM"] });
  await store({
    tag: "authfail",
    html: corpusHtml(REMOTE, `${origin}/authfail`),
    from: "trusted@example.org",
    auth: JSON.stringify({ spf: { result: "fail", detail: null }, dkim: { result: "fail", detail: null }, dmarc: { result: "fail", detail: null }, aggregate: "fail" }),
  });
  await store({
    tag: "links",
    // The sanitiser keeps no id attributes; data- attributes pass.
    html:
      `<p><a data-link="web" href="https://example.com/page">web</a> <a data-link="js" href="javascript:fetch('${origin}/links/js')">js</a> ` +
      `<a data-link="file" href="file:///etc/passwd">file</a> <a data-link="data" href="data:text/html,hi">data</a> ` +
      `<a data-link="relative" href="index.html">relative</a> ` +
      `<a data-link="mail" href="mailto:ann@example.org?subject=Hi">mail</a></p>`,
  });
  await store({ tag: "trusted", html: corpusHtml({ img: REMOTE.img }, `${origin}/trusted`), from: "trusted@example.org" });
  // The frame loads the accounts at start: a reload picks up the stored one.
  await program.reload();
  await program.waitUntilReady();
});

afterAll(async () => {
  await program?.close();
});

describe("hostile HTML in a message body", () => {
  it("runs nothing, loads nothing, and no link click navigates the frame", async () => {
    await open("xss");
    await settle();
    expect(requestsFor("xss")).toEqual([]);

    // Every link, button and input is pressed; the frame must still hold the
    // document the program wrote, and the page must not have moved.
    const pressed = await program.exec<{ count: number; same: boolean; hash: string }>(`
      const frame = ${frameExpr("xss")};
      const doc = frame.contentDocument;
      doc.__written = true;
      const targets = doc.querySelectorAll('a, area, button, input, summary, [href]');
      for (const t of targets) t.dispatchEvent(new frame.contentWindow.MouseEvent('click', { bubbles: true, cancelable: true }));
      return { count: targets.length, same: frame.contentDocument.__written === true, hash: location.hash };`);
    expect(pressed.count).toBeGreaterThan(0);
    await settle();
    const after = await program.exec<{ same: boolean; hash: string }>(
      `const f = ${frameExpr("xss")}; return { same: !!f && f.contentDocument.__written === true, hash: location.hash };`,
    );
    expect(after).toEqual({ same: true, hash: "#/mail/inbox/thread/t-xss" });
    expect(requestsFor("xss")).toEqual([]);
    // None of those addresses is one to open: nothing reached the opener.
    expect(existsSync(openerLog) ? readFileSync(openerLog, "utf8") : "").toBe("");
  });
});

describe("links in a message body", () => {
  it("a click opens web addresses in the browser, mail addresses in our composer, and nothing else", async () => {
    await open("links");
    const frame = `iframe[title="Email content"][data-message-id="m-links"]`;
    await program.exec(`${frameExpr("links")}.contentDocument.__written = true`);
    // Real pointer clicks: the frame runs no script, so what happens is the
    // engine's and the shell's doing, as for a user.
    for (const id of ["web", "js", "file", "data", "relative", "mail"]) {
      // The link's centre on the page: the frame's place plus the link's place in it.
      const point = await program.exec<{ x: number; y: number }>(
        `const f = document.querySelector(arguments[0]);
         f.scrollIntoView();
         const a = f.contentDocument.querySelector('[data-link="' + arguments[1] + '"]').getBoundingClientRect();
         const r = f.getBoundingClientRect();
         return { x: r.left + a.left + a.width / 2, y: r.top + a.top + a.height / 2 };`,
        frame,
        id,
      );
      await program.clickAt(point.x, point.y);
    }
    await program.waitForSelector('#app-ready[data-composer-to="ann@example.org"]', 10_000);
    await waitUntil("the opener's record", async () => existsSync(openerLog) && readFileSync(openerLog, "utf8").includes("https://example.com/page"));
    await settle();
    expect(readFileSync(openerLog, "utf8").trim().split("\n")).toEqual(["https://example.com/page"]);
    expect(await program.exec(`const f = ${frameExpr("links")}; return !!f && f.contentDocument.__written === true`)).toBe(true);
    expect(requestsFor("links")).toEqual([]);
  });
});

describe("remote content in a message body", () => {
  it("loads nothing while blocked, and only images after Load images", async () => {
    await open("remote");
    await settle();
    expect(requestsFor("remote")).toEqual([]);
    const bar = await program.exec<string>(`return document.querySelector('[data-testid="reading-pane"]').innerText`);
    expect(bar).toContain("Images hidden to protect your privacy.");

    await program.exec(
      `[...document.querySelectorAll('[data-testid="reading-pane"] button')].find((b) => b.textContent === 'Load images').click()`,
    );
    await waitUntil("the images after Load images", async () => requestsFor("remote").some((r) => r.endsWith("/img/img.gif")));
    await settle();
    const loaded = requestsFor("remote");
    expect(loaded.filter((r) => !IMAGE_REQUEST.test(r))).toEqual([]);
  });

  it("an allow-listed sender's images load by themselves", async () => {
    await open("trusted");
    await waitUntil("the allow-listed sender's image", async () => requestsFor("trusted").length > 0);
  });

  it.each([
    ["in Spam", "spam", "spam"],
    ["that failed authentication", "authfail", "inbox"],
  ])("an allow-listed sender's message %s loads nothing until asked", async (_name, tag, view) => {
    await open(tag, view);
    await settle();
    expect(requestsFor(tag)).toEqual([]);
    const text = await program.exec<string>(`return document.querySelector('[data-testid="reading-pane"]').innerText`);
    expect(text).toContain("Load images");
  });
});
