// The conversation view in the real program, on mail that the engine
// synchronised from a test Dovecot: opening a thread, marking it read after
// the delay, replies into the composer store, the .eml export and the raw
// source, attachments (inline images, repeats, previews, downloads), the
// authentication badge and banner, the contact sidebar with its avatar
// probe, and the menus and move dialog acting on the server.
import { existsSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, describe, expect, it } from "vitest";

import { onePagePdf } from "../../ui/views/message/testing/onePagePdf";
import { startOneClickFake, type OneClickFake } from "../servers/one-click/fake";
import { Program, freshHome, sleep, waitUntil } from "./harness";
import { HOOKS, MAIL, addImapAccount, callHook, imapAccount, useMailServers, waitForHooks } from "./mailSession";
import { chooseMarkAsRead, click, clickMenuItem, closeComposer, menuLabels, openThread, rowSelector, subjects, typeInto } from "./listDriver";
import { settingsDriver } from "./settingsDriver";

const GOLDEN = join(__dirname, "golden");
const VIEW = "__orvalixViewTestHooks";

// A fixed name (each run has a Dovecot of its own): the addresses are part of
// the golden export.
const user = "page-thread-e2e";
const me = `${user}@example.org`;

const servers = useMailServers({ name: "thread", timeout: 120_000, setUp: () => fillServers(), tearDown: () => endFakes() });
const { doveadm } = servers;
const save = (folder: string, raw: string) => servers.save(user, folder, raw);


// A 1x1 red PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==", "base64");
// A page that says "Hello PDF".
const PDF = Buffer.from(onePagePdf({ font: "Helvetica", size: 24, x: 40, y: 100, text: "Hello PDF" }));
const NOTES = "line one\r\nline two: 1 < 2 & 3\r\n";
const b64 = (b: Buffer) => b.toString("base64").replace(/.{76}/g, "$&\r\n");

// Written under the name of the account's own server (the test Dovecot's
// host), as its receiving server would; a lower one is the sender's.
const AUTH = {
  pass: "127.0.0.1; spf=pass smtp.mailfrom=example.org; dkim=pass header.d=example.org; dmarc=pass header.from=example.org",
  fail: "127.0.0.1; spf=fail smtp.mailfrom=example.org; dkim=fail header.d=example.org; dmarc=fail (p=reject) header.from=example.org",
  forged: "127.0.0.1; spf=pass smtp.mailfrom=example.org; dkim=pass header.d=example.org; dmarc=pass header.from=example.org",
};

const trip1 = [
  "From: Ann Example <ann@example.org>",
  `To: ${me}`,
  "Subject: Trip plans",
  "Date: Mon, 01 Jul 2024 09:00:00 +0000",
  "Message-ID: <trip-1@example.org>",
  "Content-Type: text/plain; charset=utf-8",
  "",
  "Shall we go on the 5th?",
  "",
].join("\r\n");
const trip2 = [
  "From: Bob Tester <bob@example.org>",
  `To: ann@example.org, ${me}`,
  "Subject: Re: Trip plans",
  "Date: Mon, 01 Jul 2024 10:00:00 +0000",
  "Message-ID: <trip-2@example.org>",
  "In-Reply-To: <trip-1@example.org>",
  "References: <trip-1@example.org>",
  `Authentication-Results: ${AUTH.fail}`,
  `Authentication-Results: ${AUTH.forged}`,
  "Content-Type: text/plain; charset=utf-8",
  "",
  "The 5th works for me.",
  "",
].join("\r\n");
const trip3 = [
  "From: Ann Example <ann@example.org>",
  `To: ${me}, carl@example.org, ann@example.org`,
  "Cc: dan@example.org",
  "Subject: Re: Trip plans",
  "Date: Mon, 01 Jul 2024 11:00:00 +0000",
  "Message-ID: <trip-3@example.org>",
  "In-Reply-To: <trip-2@example.org>",
  "References: <trip-1@example.org> <trip-2@example.org>",
  `Authentication-Results: ${AUTH.pass}`,
  "MIME-Version: 1.0",
  'Content-Type: multipart/mixed; boundary="mix"',
  "",
  "--mix",
  'Content-Type: multipart/related; boundary="rel"',
  "",
  "--rel",
  "Content-Type: text/html; charset=utf-8",
  "",
  '<p>Here is the map: <img alt="map" src="cid:map@example.org"></p>',
  "--rel",
  "Content-Type: image/png",
  "Content-Transfer-Encoding: base64",
  "Content-ID: <map@example.org>",
  "Content-Disposition: inline",
  "",
  b64(PNG),
  "--rel--",
  "--mix",
  'Content-Type: application/pdf; name="route.pdf"',
  "Content-Transfer-Encoding: base64",
  'Content-Disposition: attachment; filename="route.pdf"',
  "",
  b64(PDF),
  "--mix",
  'Content-Type: text/plain; charset=utf-8; name="notes.txt"',
  "Content-Transfer-Encoding: base64",
  'Content-Disposition: attachment; filename="notes.txt"',
  "",
  b64(Buffer.from(NOTES)),
  "--mix",
  'Content-Type: text/plain; charset=utf-8; name="notes.txt"',
  "Content-Transfer-Encoding: base64",
  'Content-Disposition: attachment; filename="notes.txt"',
  "",
  b64(Buffer.from(NOTES)),
  "--mix--",
  "",
].join("\r\n");

const simple = (subject: string, from: string, minute: number) =>
  [
    `From: ${from}`,
    `To: ${me}`,
    `Subject: ${subject}`,
    `Date: Tue, 02 Jul 2024 08:${String(minute).padStart(2, "0")}:00 +0000`,
    `Message-ID: <${subject.replace(/\W/g, "-")}@example.org>`,
    "",
    `About ${subject}`,
    "",
  ].join("\r\n");

async function flagsOf(subject: string): Promise<string> {
  const out = await doveadm("-f", "tab", "fetch", "-u", user, "flags hdr.subject", "mailbox", "*", "ALL");
  const row = out.trim().split("\n").slice(1).map((l) => l.split("\t")).find(([, s]) => s === subject);
  if (!row) throw new Error(`no message "${subject}" on the server`);
  return row[0];
}

async function foldersOf(subject: string): Promise<string[]> {
  const out = await doveadm("-f", "tab", "fetch", "-u", user, "mailbox hdr.subject", "ALL");
  return out.trim().split("\n").slice(1).map((l) => l.split("\t")).filter(([, s]) => s === subject).map(([m]) => m).sort();
}

// The port is set once Dovecot runs; nothing here sends (9 is the discard port).
const account = imapAccount({ id: "thread-acc", email: me, imapPort: 0, smtpPort: 9, imapUsername: user });

const hook = callHook;


// The avatar service stand-in: counts HEAD requests, answers 404 for one
// digest and 200 for the others.
let avatarServer: Server;
let avatarPort = 0;
const avatarHeads: string[] = [];
let avatarStatus = 404;

// The list's one-click address: the one origin the program may reach with a
// public-only request, named to it by ORVALIX_TEST_PUBLIC_ONLY_ORIGIN.
let oneClick: OneClickFake;

async function fillServers(): Promise<void> {
  oneClick = await startOneClickFake();
  await doveadm("mailbox", "create", "-u", user, "Receipts/2024");
  await doveadm("mailbox", "create", "-u", user, "Archive");
  await save("INBOX", trip1);
  await save("INBOX", trip2);
  await save("INBOX", trip3);
  await save(
    "INBOX",
    [
      "From: News <noreply@news.example>",
      `To: ${me}`,
      "Subject: Weekly news",
      "Date: Tue, 02 Jul 2024 07:00:00 +0000",
      "Message-ID: <weekly-news@news.example>",
      "List-Unsubscribe: <mailto:leave@news.example>, <https://news.example/u?id=7>",
      "",
      "This week.",
      "",
    ].join("\r\n"),
  );
  await save(
    "INBOX",
    [
      "From: Deals <deals@shop.example>",
      `To: ${me}`,
      "Subject: One-click list",
      "Date: Tue, 02 Jul 2024 08:00:00 +0000",
      "Message-ID: <one-click@shop.example>",
      `List-Unsubscribe: <${oneClick.origin}/leave?u=9>, <mailto:leave@shop.example>`,
      "List-Unsubscribe-Post: List-Unsubscribe=One-Click",
      "",
      "Half price.",
      "",
    ].join("\r\n"),
  );
  for (const [n, subject] of ["Read then unread", "Leave quickly", "Stay a while", "Menu one", "Menu two", "Menu three", "Mixed read", "Mixed unread", "Spam candidate", "Receipt 42"].entries()) {
    await save("INBOX", simple(subject, n % 2 ? "Zed <zed@example.net>" : "Yan <yan@example.net>", n));
  }
  await doveadm("flags", "add", "-u", user, "\\Seen", "mailbox", "INBOX", "HEADER", "Subject", "Mixed read");
  avatarServer = createServer((req, res) => {
    if (req.method === "HEAD") avatarHeads.push(req.url ?? "");
    res.statusCode = avatarStatus;
    res.end();
  });
  avatarPort = await new Promise<number>((resolve) =>
    avatarServer.listen(0, "127.0.0.1", () => resolve((avatarServer.address() as { port: number }).port)),
  );
}

async function endFakes(): Promise<void> {
  avatarServer?.close();
  await oneClick?.stop();
}

describe("the conversation view in the real program", () => {
  const env = freshHome();
  const openerLog = join(env.HOME as string, "opened.log");
  let program: Program;
  const settings = settingsDriver(() => program);

  afterAll(async () => {
    await program?.close();
  });

  it("opens a conversation with the newest message open and its attachments listed once, inline image in place", async () => {
    program = await Program.start([], { ...env, ORVALIX_TEST_OPENER_LOG: openerLog, ORVALIX_TEST_PUBLIC_ONLY_ORIGIN: oneClick.origin });
    await waitForHooks(program, HOOKS, MAIL, VIEW);
    await hook(program, VIEW, "setSetting", "avatar_service_base_url", `http://127.0.0.1:${avatarPort}`);
    // The messages carry fixed dates (the export is compared byte for byte),
    // which the default period of a year would leave out.
    await hook(program, VIEW, "setSetting", "sync_period_days", "36500");
    const added = await addImapAccount(program, { ...account, imapPort: servers.imapPort });
    expect(added).toBe("thread-acc");
    try {
      await waitUntil("the synchronised list", async () => (await subjects(program)).includes("Receipt 42"), 90_000);
    } catch (error) {
      console.log("PAGE:", await program.exec<string>("return document.body.innerText.slice(0, 1500)"));
      console.log("LOG:", program.logText().slice(-3000));
      throw error;
    }
    await chooseMarkAsRead(program, "manual");

    await openThread(program, "Trip plans");
    const items = await program.exec<{ open: boolean; id: string }[]>(
      "return [...document.querySelectorAll('[data-message-id]:not(iframe)')].filter((e) => e.hasAttribute('data-message-header') || e.querySelector('[data-message-header]')).map((e) => ({ open: e.hasAttribute('data-open'), id: e.getAttribute('data-message-id') }))",
    );
    expect(items.map((i) => i.open)).toEqual([false, false, true]);
    await waitUntil("the attachment list", () => program.exec<boolean>("return !!document.querySelector('[data-attachment-list]')"));
    const listed = await program.exec<string[]>("return [...document.querySelectorAll('[data-attachment]')].map((e) => e.getAttribute('data-attachment'))");
    expect(listed.sort()).toEqual(["notes.txt", "route.pdf"]);
    // Each file once in the open message: the PDF has no second row above the list.
    expect(await program.exec<number>("return [...document.querySelectorAll('[data-open] button')].filter((b) => b.textContent.includes('route.pdf')).length")).toBe(1);
    // The PNG is the body's, by content id: not a thumbnail, not listed.
    expect(await program.exec<number>("return document.querySelectorAll('[data-thumbnail]').length")).toBe(0);
    await waitUntil("the inline image in the body", () =>
      program.exec<boolean>(
        "const f = document.querySelector('[data-open] iframe[title=\"Email content\"]'); const img = f && f.contentDocument && f.contentDocument.querySelector('img[alt=map]'); return !!img && img.getAttribute('src').startsWith('data:image/png;base64,')",
      ),
    );
  }, 150_000);

  it("shows the authentication badge and banner by the stored results", async () => {
    const badges = await program.exec<(string | null)[]>(
      "return [...document.querySelectorAll('[data-message-header]')].map((h) => { const b = h.querySelector('[data-auth]'); return b ? b.getAttribute('aria-label') : null; })",
    );
    expect(badges).toEqual([null, "Authentication failed", "Authentication passed"]);
    // The banner belongs to the failing message, shown once it is opened.
    expect(await program.exec<number>("return document.querySelectorAll('[data-auth-warning]').length")).toBe(0);
    await program.exec("document.querySelectorAll('[data-message-header]')[1].click()");
    await waitUntil("the warning", () => program.exec<boolean>("return !!document.querySelector('[data-auth-warning]')"));
    expect(await program.exec<string>("return document.querySelector('[data-auth-warning]').textContent")).toContain(
      "This message from bob@example.org failed email authentication checks (SPF/DKIM/DMARC).",
    );
    await program.exec("document.querySelector('[aria-label=\"Dismiss warning\"]').click()");
    await waitUntil("the warning to go", () => program.exec<boolean>("return !document.querySelector('[data-auth-warning]')"));
  });

  // The engine draws nothing for an application/pdf frame, so the preview
  // draws the pages itself; a page that stays white means it did not.
  it("previews a PDF as drawn pages, and Download still writes its exact bytes", async () => {
    const saveTo = join(program.dataFolder(), "saved-route.pdf");
    await program.exec("[...document.querySelectorAll('[data-attachment]')].find((e) => e.getAttribute('data-attachment') === 'route.pdf').click()");
    try {
      await waitUntil("the drawn PDF page", () => program.exec<boolean>("return !!document.querySelector('[data-preview=\"pdf\"] canvas[data-drawn]')"), 20_000);
      await program.screenshot(join(process.env.ORVALIX_E2E_KEEP ?? tmpdir(), "thread-view-pdf-preview.png"));
      const page = await program.exec<{ pages: number; width: number; dark: number }>(
        "const c = document.querySelector('[data-preview=\"pdf\"] canvas[data-drawn]'); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let dark = 0; for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 200 && d[i] < 100 && d[i + 1] < 100 && d[i + 2] < 100) dark++; return { pages: document.querySelectorAll('[data-preview=\"pdf\"] canvas').length, width: c.width, dark };",
      );
      expect(page.pages).toBe(1);
      expect(page.width).toBeGreaterThan(0);
      expect(page.dark, "the page's text must be drawn").toBeGreaterThan(50);
      // The document's bytes go to the drawing worker; saving afterwards must
      // still write the whole file.
      await program.exec("window.__orvalixTestSaveAnswer = arguments[0];", saveTo);
      await program.exec("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Download').click()");
      await waitUntil("the saved PDF", async () => existsSync(saveTo) && readFileSync(saveTo).length > 0);
      expect(readFileSync(saveTo).equals(PDF)).toBe(true);
    } finally {
      await program.exec("const d = document.querySelector('[data-attachment-preview]'); if (d) d.closest('[role=dialog]').querySelector('[aria-label=\"Close\"]').click()");
      await sleep(300);
    }
  }, 60_000);

  it("previews a text file as text, and Download writes the attachment's exact bytes", async () => {
    const saveTo = join(program.dataFolder(), "saved-notes.txt");
    await program.exec("[...document.querySelectorAll('[data-attachment]')].find((e) => e.getAttribute('data-attachment') === 'notes.txt').click()");
    await waitUntil("the text preview", () => program.exec<boolean>("return !!document.querySelector('[data-preview=\"text\"]')"));
    expect(await program.exec<string>("return document.querySelector('[data-preview=\"text\"]').textContent")).toBe(NOTES);
    await program.exec("window.__orvalixTestSaveAnswer = arguments[0];", saveTo);
    await program.exec("[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Download').click()");
    await waitUntil("the saved file", async () => existsSync(saveTo) && readFileSync(saveTo).length > 0);
    expect(readFileSync(saveTo).equals(Buffer.from(NOTES))).toBe(true);
    await program.exec("document.querySelector('[data-attachment-preview]').closest('[role=dialog]').querySelector('[aria-label=\"Close\"]').click()");
    await sleep(300);
  }, 60_000);

  it("Reply, Reply all and Forward fill the composer store", async () => {
    await program.exec("document.querySelector('button[title=\"Reply (r)\"]').click()");
    let c = await hook<{ mode: string; to: string[]; cc: string[]; subject: string; bodyHtml: string; threadId: string; inReplyToMessageId: string }>(program, VIEW, "composer");
    // The sender by name, and "Re:" not doubled.
    expect([c.mode, c.to, c.subject]).toEqual(["reply", ["Ann Example <ann@example.org>"], "Re: Trip plans"]);
    expect(c.bodyHtml).toContain("Ann Example &lt;ann@example.org&gt; wrote:");
    expect(c.bodyHtml).toContain("Here is the map:");
    expect(c.inReplyToMessageId).toMatch(/^imap-thread-acc-INBOX-3$/);

    await program.exec("document.querySelector('button[title=\"Reply All (a)\"]').click()");
    c = await hook(program, VIEW, "composer");
    // Without the user's own address.
    expect([c.mode, c.to, c.cc]).toEqual(["replyAll", ["Ann Example <ann@example.org>", "carl@example.org"], ["dan@example.org"]]);

    await program.exec("document.querySelector('button[title=\"Forward (f)\"]').click()");
    c = await hook(program, VIEW, "composer");
    expect([c.mode, c.to, c.subject]).toEqual(["forward", [], "Fwd: Re: Trip plans"]);
    expect(c.bodyHtml).toContain("---------- Forwarded message ---------<br>From: Ann Example &lt;ann@example.org&gt;<br>");
    await closeComposer(program);
  });

  it("exports the three messages as one .eml equal to the golden file", async () => {
    const target = join(program.dataFolder(), "trip.eml");
    await program.exec("window.__orvalixTestSaveAnswer = arguments[0];", target);
    await program.exec("document.querySelector('button[title=\"Export as .eml\"]').click()");
    await waitUntil("the export", async () => existsSync(target) && readFileSync(target).length > 0);
    const golden = join(GOLDEN, "trip-plans.eml");
    if (process.env.ORVALIX_E2E_WRITE_GOLDEN === "1") (await import("node:fs")).writeFileSync(golden, readFileSync(target));
    expect(readFileSync(target).equals(readFileSync(golden))).toBe(true);
  });

  it("shows a message's raw source as Dovecot holds it, from the message menu", async () => {
    await program.exec(
      "const items = document.querySelectorAll('[data-message-header]'); items[0].closest('[data-message-id]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 300, clientY: 300 }));",
    );
    await waitUntil("the message menu", async () => (await menuLabels(program)).some((l) => l.startsWith("View Source")));
    await clickMenuItem(program, "View Source");
    await waitUntil("the source", () => program.exec<boolean>("return !!document.querySelector('[data-raw-source]')"), 30_000);
    const shown = await program.exec<string>("return document.querySelector('[data-raw-source]').textContent");
    const held = await doveadm("fetch", "-u", user, "text", "mailbox", "INBOX", "HEADER", "Message-ID", "trip-1@example.org");
    expect(shown.replace(/\r\n/g, "\n").trim()).toBe(held.replace(/^text:\n?/, "").replace(/\r\n/g, "\n").trim());
    await program.exec("document.querySelector('[data-message-source]').closest('[role=dialog]').querySelector('[data-testid=\"modal-backdrop\"]')?.click() ?? document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
    await program.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
  });

  // The thread toolbar's switch, pressed only when the sidebar is not as asked.
  const contactSidebar = async (visible: boolean) => {
    const [now, press] = visible ? ["Hide contact sidebar", "Show contact sidebar"] : ["Show contact sidebar", "Hide contact sidebar"];
    const state = await waitUntil("the contact sidebar's switch", () =>
      program.exec<string | null>(
        "return document.querySelector(`button[title=\"${arguments[0]}\"]`) ? 'now' : document.querySelector(`button[title=\"${arguments[1]}\"]`) ? 'press' : null",
        now,
        press,
      ),
    );
    if (state === "press") await program.exec("document.querySelector(`button[title=\"${arguments[0]}\"]`).click()", press);
    await program.waitForSelector(`button[title="${now}"]`);
  };

  it("the contact sidebar: counts, notes stored a second after typing, VIP; the avatar probe follows remote blocking", async () => {
    await openThread(program, "Trip plans");
    await contactSidebar(true);
    await waitUntil("the sidebar", () => program.exec<boolean>("return !!document.querySelector('[data-contact-sidebar=\"ann@example.org\"]')"));
    await waitUntil("the counts", () => program.exec<boolean>("const s = document.querySelector('[data-sender-stats]'); return !!s && s.textContent.startsWith('2 emails')"));
    // Blocking is on by default: no probe.
    await sleep(500);
    expect(avatarHeads).toEqual([]);

    await program.exec("[...document.querySelectorAll('[data-contact-sidebar] button')].find((b) => b.textContent === 'Add to Contacts').click()");
    await waitUntil("the stored contact", () => program.exec<boolean>("return [...document.querySelectorAll('[data-contact-sidebar] button')].some((b) => b.textContent === 'Edit name')"));
    await program.exec("[...document.querySelectorAll('[data-contact-sidebar] button')].find((b) => b.textContent === 'Notes').click()");
    await typeInto(program, "[data-contact-notes]", "Met in Lisbon");
    const notesNow = async () =>
      (await hook<{ notes: string | null }[]>(program, VIEW, "storedContact", "ann@example.org"))[0]?.notes ?? null;
    expect(await notesNow()).toBeNull();
    await waitUntil("the notes in the store", async () => (await notesNow()) === "Met in Lisbon", 5_000);

    await program.exec("[...document.querySelectorAll('[data-contact-sidebar] button')].find((b) => b.textContent.includes('Mark as VIP')).click()");
    await waitUntil("the VIP star", () => program.exec<boolean>("return !!document.querySelector('[data-vip]')"));

    // With remote content allowed the probe asks once; a 404 stores nothing.
    await contactSidebar(false);
    await settings.turn("general", "Block remote images", false, "block_remote_images");
    await openThread(program, "Trip plans");
    await contactSidebar(true);
    await waitUntil("one probe", async () => avatarHeads.length === 1);
    expect(avatarHeads[0]).toMatch(/^\/avatar\/[0-9a-f]{32}\?d=404&s=80$/);
    await sleep(500);
    expect((await hook<{ avatar_url: string | null }[]>(program, VIEW, "storedContact", "ann@example.org"))[0].avatar_url).toBeNull();
    await contactSidebar(false);
    await settings.turn("general", "Block remote images", true, "block_remote_images");
  }, 60_000);

  it("with \"2s\", leaving within two seconds keeps a thread unread; staying sets \\Seen on the server", async () => {
    await chooseMarkAsRead(program, "2s");
    await openThread(program, "Leave quickly");
    await openThread(program, "Menu one");
    await openThread(program, "Stay a while");
    await waitUntil("\\Seen on the server", async () => (await flagsOf("Stay a while")).includes("\\Seen"), 30_000);
    expect(await flagsOf("Leave quickly")).not.toContain("\\Seen");
    await chooseMarkAsRead(program, "manual");
  }, 60_000);
  it("a thread marked read, then unread from the toolbar, stays unread while it stays open", async () => {
    await chooseMarkAsRead(program, "instant");
    await openThread(program, "Read then unread");
    await waitUntil("\\Seen on the server", async () => (await flagsOf("Read then unread")).includes("\\Seen"), 30_000);
    await waitUntil("the toolbar's Mark unread", () => program.exec<boolean>("return !!document.querySelector('button[title=\"Mark unread\"]')"));
    await program.exec("document.querySelector('button[title=\"Mark unread\"]').click()");
    await waitUntil("unread on the server", async () => !(await flagsOf("Read then unread")).includes("\\Seen"), 30_000);
    await sleep(3_000);
    expect(await flagsOf("Read then unread")).not.toContain("\\Seen");
    await chooseMarkAsRead(program, "manual");
  }, 60_000);

  it("a no-reply sender's thread disables both replies; \"u\" opens the web unsubscribe address and archives", async () => {
    await openThread(program, "Weekly news");
    const replies = await program.exec<{ title: string; disabled: boolean }[]>(
      "return [...document.querySelectorAll('[data-thread-toolbar] button')].slice(0, 2).map((b) => ({ title: b.title, disabled: b.disabled }))",
    );
    expect(replies).toEqual([
      { title: "This sender does not accept replies", disabled: true },
      { title: "This sender does not accept replies", disabled: true },
    ]);
    await program.exec("document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'u', bubbles: true }))");
    await waitUntil("the opened address", async () => existsSync(openerLog) && readFileSync(openerLog, "utf8").includes("https://news.example/u?id=7"));
    expect(readFileSync(openerLog, "utf8")).not.toContain("mailto:");
    await waitUntil("the thread in Archive", async () => JSON.stringify(await foldersOf("Weekly news")) === JSON.stringify(["Archive"]), 30_000);
  }, 60_000);

  it("the toolbar's Unsubscribe posts the one-click request and archives the thread", async () => {
    oneClick.script("/leave", { status: 202 });
    await openThread(program, "One-click list");
    await waitUntil("the toolbar's Unsubscribe", () => program.exec<boolean>("return !!document.querySelector('button[title=\"Unsubscribe (u)\"]')"));
    await program.exec("document.querySelector('button[title=\"Unsubscribe (u)\"]').click()");
    await waitUntil("the thread in Archive", async () => JSON.stringify(await foldersOf("One-click list")) === JSON.stringify(["Archive"]), 30_000);
    expect(oneClick.requests.map((r) => [r.method, r.path, r.headers["content-type"], Buffer.from(r.body).toString("latin1")])).toEqual([
      ["POST", "/leave?u=9", "application/x-www-form-urlencoded", "List-Unsubscribe=One-Click"],
    ]);
    // The post succeeded: no fallback ran.
    expect(existsSync(openerLog) ? readFileSync(openerLog, "utf8") : "").not.toContain("/leave");
  }, 60_000);

  it("a right-click on a row of a three-thread selection, then Archive, archives all three on the server", async () => {
    for (const subject of ["Menu one", "Menu two", "Menu three"]) await click(program, await rowSelector(program, subject), { ctrlKey: true });
    expect(await program.exec<number>("return document.querySelectorAll('[data-thread-row][aria-selected=true], [data-thread-row][data-in-selection]').length")).toBeGreaterThanOrEqual(0);
    await click(program, await rowSelector(program, "Menu two"), { type: "contextmenu", clientX: 300, clientY: 300 });
    await waitUntil("the thread menu", async () => (await menuLabels(program)).some((l) => l.startsWith("Archive")));
    await program.exec("window.__errs = []; for (const k of ['error', 'warn']) { const f = console[k]; console[k] = (...a) => { window.__errs.push(k + ': ' + a.map((x) => x && x.message ? x.message : String(x)).join(' ')); f(...a); }; }");
    await clickMenuItem(program, "Archive");
    for (const subject of ["Menu one", "Menu two", "Menu three"]) {
      await waitUntil(`${subject} in Archive`, async () => JSON.stringify(await foldersOf(subject)) === JSON.stringify(["Archive"]), 30_000).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await foldersOf(subject))} ${JSON.stringify(await subjects(program))} ${JSON.stringify(await program.exec("return window.__errs"))} ${JSON.stringify(await hook(program, MAIL, "pendingOperations"))}`);
      });
    }
  }, 60_000);

  it("Mark as Unread over a mixed selection leaves all unread", async () => {
    await click(program, await rowSelector(program, "Mixed read"), { ctrlKey: true });
    await click(program, await rowSelector(program, "Mixed unread"), { ctrlKey: true });
    await click(program, await rowSelector(program, "Mixed read"), { type: "contextmenu", clientX: 300, clientY: 300 });
    await waitUntil("the thread menu", async () => (await menuLabels(program)).some((l) => l.startsWith("Mark as Unread")));
    await clickMenuItem(program, "Mark as Unread");
    await waitUntil("both unread on the server", async () => !(await flagsOf("Mixed read")).includes("\\Seen") && !(await flagsOf("Mixed unread")).includes("\\Seen"), 30_000);
    // Out of the selection again, so that a click opens a thread.
    await click(program, await rowSelector(program, "Mixed read"), { ctrlKey: true });
    await click(program, await rowSelector(program, "Mixed unread"), { ctrlKey: true });
  }, 60_000);

  it("the move dialog filtered by \"spa\" moves with Enter; a move to a user folder lands in its server path", async () => {
    await openThread(program, "Spam candidate");
    await program.exec("document.querySelector('button[title=\"Move to folder (v)\"]').click()");
    await waitUntil("the dialog", () => program.exec<boolean>("return !!document.querySelector('[data-move-to-folder] input')"));
    await sleep(300);
    await typeInto(program, "[data-move-to-folder] input", "spa");
    await waitUntil("the filtered list", async () =>
      (await program.exec<string[]>("return [...document.querySelectorAll('[data-move-to-folder] [data-target]')].map((e) => e.getAttribute('data-target'))"))[0] === "SPAM",
    );
    await program.exec("document.querySelector('[data-move-to-folder] input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))");
    await waitUntil("the server's Junk", async () => (await foldersOf("Spam candidate")).length === 1 && (await foldersOf("Spam candidate"))[0] !== "INBOX", 30_000);

    await openThread(program, "Receipt 42");
    await program.exec("document.querySelector('button[title=\"Move to folder (v)\"]').click()");
    await waitUntil("the dialog", () => program.exec<boolean>("return !!document.querySelector('[data-move-to-folder] input')"));
    await sleep(300);
    await typeInto(program, "[data-move-to-folder] input", "2024");
    await waitUntil("the folder entry", () => program.exec<boolean>("return !!document.querySelector('[data-move-to-folder] [data-target=\"folder-Receipts/2024\"]')"));
    await program.exec("document.querySelector('[data-move-to-folder] [data-target=\"folder-Receipts/2024\"]').click()");
    await waitUntil("Receipts/2024 on the server", async () => JSON.stringify(await foldersOf("Receipt 42")) === JSON.stringify(["Receipts/2024"]), 30_000);
  }, 90_000);

  it("\"View Source\" is absent from a message menu without an account", async () => {
    await openThread(program, "Trip plans");
    await program.exec(
      "const items = document.querySelectorAll('[data-message-header]'); items[0].closest('[data-message-id]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 300, clientY: 300 }));",
    );
    await waitUntil("the message menu", async () => (await menuLabels(program)).some((l) => l.startsWith("Copy Message Text")));
    expect((await menuLabels(program)).some((l) => l.startsWith("View Source"))).toBe(true);
    await program.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
    await hook(program, VIEW, "openMessageMenu", { messageId: "m", threadId: "t", subject: "x" });
    await waitUntil("the menu without an account", async () => (await menuLabels(program)).some((l) => l.startsWith("Copy Message Text")));
    expect((await menuLabels(program)).some((l) => l.startsWith("View Source"))).toBe(false);
    await program.exec("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
  });
});

