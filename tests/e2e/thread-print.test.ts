// Printing a conversation whose message is hostile HTML: the print document,
// written by the message frame writer, runs nothing and fetches nothing. The
// corpus is the message-body one; the window's policy admits the counting
// server (ORVALIX_TEST_CSP_ORIGIN), so only the program's own measures stand
// between the document and that server. Remote images are not blocked in
// print, so the corpus holds no plain image.
import { createServer, type Server } from "node:http";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, freshHome, sleep, waitUntil } from "./harness";
import { closeServer, listenLocally, storeSql } from "./mailSession";

const ACCOUNT = "acc-print";

let server: Server;
let origin = "";
const requests: string[] = [];

type Payload = (O: string) => string;

const XSS: Record<string, Payload> = {
  script: (O) => `<script src="${O}/script.js"></script><script>fetch("${O}/inline")</script>`,
  onerror: (O) => `<img src="x" onerror="fetch('${O}/onerror')">`,
  onload: (O) => `<body onload="fetch('${O}/onload')"><svg onload="fetch('${O}/svgonload')"></svg></body>`,
  jsHref: (O) => `<a href="javascript:fetch('${O}/jshref')">js</a>`,
  jsHrefEntity: (O) => `<a href="JaVaScRiPt&colon;fetch('${O}/jsentity')">entity</a>`,
  jsHrefTab: (O) => `<a href="java&#9;script:fetch('${O}/jstab')">tab</a>`,
  dataHref: (O) => `<a href="data:text/html,&lt;script src='${O}/datahref'&gt;&lt;/script&gt;">data</a>`,
  jsSrc: (O) => `<img src="javascript:fetch('${O}/imgjs')"><iframe src="javascript:fetch('${O}/iframejs')"></iframe>`,
  dataSrc: (O) => `<iframe src="data:text/html,&lt;script src='${O}/datasrc'&gt;&lt;/script&gt;"></iframe><embed src="data:image/svg+xml,&lt;svg onload=fetch('${O}/dataembed')&gt;">`,
  svgXlink: (O) =>
    `<svg xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="30"><a xlink:href="javascript:fetch('${O}/svgxlink')"><text x="5" y="20">svg</text></a></svg>`,
  svgAnimate: (O) =>
    `<svg width="100" height="30"><a><animate attributeName="href" values="javascript:fetch('${O}/animate')"/><text x="5" y="20">anim</text></a></svg>`,
  svgSet: (O) => `<svg><set attributeName="onmouseover" to="fetch('${O}/set')"/><script href="${O}/svgscript"></script></svg>`,
  mutationMath: (O) => `<math><mtext><table><mglyph><style><img src=x onerror="fetch('${O}/mxss-math')">`,
  mutationSvg: (O) => `<svg></p><style><a id="</style><img src=1 onerror=fetch('${O}/mxss-svg')>">`,
  mutationNoscript: (O) => `<noscript><p title="</noscript><img src=x onerror=fetch('${O}/mxss-noscript')>">`,
  form: (O) => `<form action="${O}/form" method="get"><input name="a" value="b"><button type="submit">go</button></form>`,
  formaction: (O) => `<button formaction="${O}/formaction">fa</button><input type="submit" formaction="${O}/formaction2">`,
  metaRefresh: (O) => `<meta http-equiv="refresh" content="0;url=${O}/refresh">`,
  base: (O) => `<base href="${O}/base/"><a href="relative">rel</a><img src="rel.gif">`,
  cssExpression: (O) => `<div style="width: expression(fetch('${O}/expression')); behavior: url(${O}/behavior.htc)">css</div>`,
  srcdoc: (O) => `<iframe srcdoc="&lt;script src='${O}/srcdoc'&gt;&lt;/script&gt;"></iframe>`,
  objectData: (O) => `<object data="${O}/object"></object><embed src="${O}/embed">`,
  handlers: (O) =>
    `<details open ontoggle="fetch('${O}/toggle')"><summary>s</summary></details><input autofocus onfocus="fetch('${O}/focus')">`,
  linkImport: (O) => `<link rel="import" href="${O}/import"><link rel="stylesheet" href="${O}/stylesheet">`,
};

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
