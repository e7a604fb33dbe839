// The PDF attachment preview in the real program, on a document that names
// the Symbol font without embedding it: pdf.js must get the font from the
// program's own assets (content-tagged names, served from memory, fetched
// under the window policy) and draw the page with it.
import { readFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, describe, expect, it } from "vitest";

import { Program, freshHome, waitUntil } from "./harness";
import { HOOKS, MAIL, addImapAccount, imapAccount, useMailServers, waitForHooks } from "./mailSession";
import { openThread, subjects } from "./listDriver";
import { symbolPdf } from "../../ui/views/message/testing/onePagePdf";

const VIEW = "__orvalixViewTestHooks";
const user = "page-pdf-e2e";
const me = `${user}@example.org`;

const servers = useMailServers({ name: "pdf", timeout: 120_000, setUp: () => servers.save(user, "INBOX", message) });

const message = [
  "From: Ann Example <ann@example.org>",
  `To: ${me}`,
  "Subject: Greek table",
  // Recent, so the default sync period of a year takes it in.
  `Date: ${new Date().toUTCString()}`,
  "Message-ID: <greek@example.org>",
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="mix"',
  "",
  "--mix",
  "Content-Type: text/plain; charset=utf-8",
  "",
  "The letters, attached.",
  "--mix",
  'Content-Type: application/pdf; name="greek.pdf"',
  "Content-Transfer-Encoding: base64",
  'Content-Disposition: attachment; filename="greek.pdf"',
  "",
  Buffer.from(symbolPdf()).toString("base64").replace(/.{76}/g, "$&\r\n"),
  "--mix--",
  "",
].join("\r\n");

const SYMBOL_FONT = readFileSync(join(__dirname, "../../node_modules/pdfjs-dist/standard_fonts/FoxitSymbol.pfb"));

describe("the PDF preview in the real program", () => {
  const env = freshHome();
  let program: Program;

  afterAll(async () => {
    await program?.close();
  });

  it("draws a page in a font the document names but does not carry, from the program's bundled copy", async () => {
    program = await Program.start([], env);
    await waitForHooks(program, HOOKS, MAIL, VIEW);
    const account = imapAccount({ id: "pdf-acc", email: me, imapPort: servers.imapPort, smtpPort: 9, imapUsername: user });
    expect(await addImapAccount(program, account)).toBe("pdf-acc");
    await waitUntil("the synchronised list", async () => (await subjects(program)).includes("Greek table"), 90_000);
    await openThread(program, "Greek table");
    await waitUntil("the attachment", () => program.exec<boolean>("return !!document.querySelector('[data-attachment=\"greek.pdf\"]')"));
    // What the page fetches while the preview opens: the engine keeps no
    // resource timing for the program's own scheme, so the page's fetch is
    // watched instead.
    await program.exec(
      "window.__pdfFetches = []; const real = window.fetch; window.fetch = (input, init) => real(input, init).then(async (r) => { window.__pdfFetches.push({ url: String(input), status: r.status, bytes: [...new Uint8Array(await r.clone().arrayBuffer())] }); return r; }, (e) => { window.__pdfFetches.push({ url: String(input), error: String(e) }); throw e; });",
    );
    await program.exec("document.querySelector('[data-attachment=\"greek.pdf\"]').click()");
    try {
      await waitUntil("the drawn PDF page", () => program.exec<boolean>("return !!document.querySelector('[data-preview=\"pdf\"] canvas[data-drawn]')"), 20_000);
    } catch (error) {
      console.log("PAGE:", await program.exec<string>("return document.body.innerText.slice(0, 1500)"));
      console.log("LOG:", program.logText().slice(-3000));
      throw error;
    }
    const fetched = await program.exec<{ url: string; status?: number; bytes?: number[]; error?: string }[]>("return window.__pdfFetches");
    expect(fetched.map((f) => ({ ...f, bytes: f.bytes?.length }))).toEqual([
      { url: expect.stringMatching(/^\/assets\/FoxitSymbol-[A-Za-z0-9_-]{8}\.pfb$/), status: 200, bytes: SYMBOL_FONT.length },
    ]);
    expect(Buffer.from(fetched[0].bytes ?? []).equals(SYMBOL_FONT), "the font's exact bytes").toBe(true);
    const dark = await program.exec<number>(
      "const c = document.querySelector('[data-preview=\"pdf\"] canvas[data-drawn]'); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let dark = 0; for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && d[i] < 100 && d[i + 1] < 100 && d[i + 2] < 100) dark++; return dark;",
    );
    expect(dark, "the letters must be drawn").toBeGreaterThan(200);
  }, 150_000);
});
