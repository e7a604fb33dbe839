// Composing and sending in the real program, as a user does it: the composer
// opened with "c", recipients chosen from contact suggestions, bold text, a
// pasted image and an attached file, sent through a test SMTP server with a
// 10 s undo delay. Undo, delivery, a second send during the first one's
// delay, a recipient refused with 550, a server that is down, a popped-out
// composer closed during the delay, and a pop-out whose send the main
// window takes only after the pop-out stopped waiting.
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, freshHome, sleep, waitUntil } from "./harness";
import { HOOKS, MAIL, addImapAccount, imapAccount, setConnectivity, useMailServers, waitForHooks, receivedMail, type ReceivedMail } from "./mailSession";

const READER = join(__dirname, "..", "..", "ui", "composer", "testing", "read_message.py");
const ACCOUNT = "e2e-compose";

const user = `page-e2e-${randomBytes(4).toString("hex")}`;

// A server that does not start fails every test with its own output.
const servers = useMailServers({
  name: "compose",
  smtp: true,
  setUp: async () => {
    await doveadm("mailbox", "create", "-u", user, "Drafts", "Sent");
  },
});
const { doveadm } = servers;

const received = () => receivedMail(servers.smtpDir);

function connections(): number {
  try {
    return readFileSync(join(servers.smtpDir, "connections.log"), "utf8").split("\n").filter((l) => l !== "").length;
  } catch {
    return 0;
  }
}

interface Reading {
  from: string | null;
  to: string | null;
  cc: string | null;
  bcc: string | null;
  subject: string | null;
  text: string | null;
  html: string | null;
  attachments: { filename: string | null; type: string; content: string }[];
  inline: { cid: string; type: string; content: string }[];
  defects: string[];
}

function read(mail: ReceivedMail): Reading {
  const run = spawnSync("/usr/bin/python3", [READER], { input: Buffer.from(mail.content, "base64") });
  if (run.status !== 0) throw new Error(`the reader failed: ${run.stderr.toString()}`);
  return JSON.parse(run.stdout.toString()) as Reading;
}

const bySubject = (subject: string) => received().filter((m) => read(m).subject === subject);

// A 1×1 PNG, and the attached file's bytes.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const NOTES = Buffer.from("Notes for the meeting\n").toString("base64");

let program: Program;

async function sql(query: string, values: unknown[] = []): Promise<void> {
  const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
  expect(db.ok, db.error).toBe(true);
  const done = await program.invoke("sql:execute", { db: db.value, query, values });
  expect(done.ok, done.error).toBe(true);
}

const composerOpen = () => program.exec<boolean>("return !!document.querySelector('[data-composer-panel]')");

async function clickButton(text: string, within = "document"): Promise<void> {
  const clicked = await program.exec<boolean>(
    `const b = [...${within}.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
     if (b) b.click(); return !!b;`,
    text,
  );
  if (!clicked) throw new Error(`no button "${text}"`);
}

// Files the way the page receives them from a paste or the file chooser.
const FILE_SCRIPT = `
  const file = (name, type, b64) => new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { type });`;

interface Composed {
  to: string;
  cc?: string;
  bcc?: string;
  subject: string;
  body: string;
}

// Composes as a user would: "c", the To field's suggestion, the subject, bold
// text, a pasted image, a chosen file.
async function compose(m: Composed): Promise<void> {
  await program.type("body", "c");
  await waitUntil("the composer", composerOpen, 10_000);
  await program.type('[data-recipients="To"] input', m.to.slice(0, 3));
  await program.waitForSelector(`[data-suggestion="${m.to}"]`);
  await program.click(`[data-suggestion="${m.to}"]`);
  await program.waitForSelector(`[data-recipients="To"] [data-chip="${m.to}"]`);
  if (m.cc || m.bcc) {
    await clickButton("Cc / Bcc");
    for (const [label, address] of [["Cc", m.cc], ["Bcc", m.bcc]] as const) {
      if (!address) continue;
      await program.type(`[data-recipients="${label}"] input`, `${address}\uE007`);
      await program.waitForSelector(`[data-recipients="${label}"] [data-chip="${address}"]`);
    }
  }
  await program.type('input[aria-label="Subject"]', m.subject);
  await program.click("[data-composer-editor]");
  await program.click('button[title="Bold (Ctrl+B)"]');
  await program.type("[data-composer-editor]", m.body);
  await program.exec(
    `${FILE_SCRIPT}
     const data = new DataTransfer();
     data.items.add(file("pasted.png", "image/png", arguments[0]));
     document.querySelector("[data-composer-editor]").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`,
    PNG,
  );
  await program.waitForSelector('[data-composer-editor] img[src^="data:image/png;base64,"]');
  await program.exec(
    `${FILE_SCRIPT}
     const data = new DataTransfer();
     data.items.add(file("notes.txt", "text/plain", arguments[0]));
     const input = document.querySelector("[data-attachment-chooser]");
     input.files = data.files;
     input.dispatchEvent(new Event("change", { bubbles: true }));`,
    NOTES,
  );
  await program.waitForSelector('[data-attachment="notes.txt"]');
}

// What the open composer shows.
const shown = () =>
  program.exec<{ to: string[]; subject: string; html: string; files: string[] }>(`
    return {
      to: [...document.querySelectorAll('[data-recipients="To"] [data-chip]')].map((c) => c.dataset.chip),
      subject: document.querySelector('input[aria-label="Subject"]').value,
      html: document.querySelector('[data-composer-editor]').innerHTML,
      files: [...document.querySelectorAll('[data-attachment]')].map((c) => c.dataset.attachment),
    };`);

async function send(): Promise<void> {
  await clickButton("Send");
  await waitUntil("the composer to close", async () => !(await composerOpen()), 10_000);
  await program.waitForSelector("[data-sending]");
}

function expectTyped(reading: Reading, m: Composed): void {
  expect(reading.defects).toEqual([]);
  expect(reading.to).toBe(m.to);
  expect(reading.cc).toBe(m.cc ?? null);
  // The Bcc recipients are reached through the envelope only.
  expect(reading.bcc).toBeNull();
  // The account's own address goes out with the name it was added with.
  expect(reading.from).toBe(`E2E <${ACCOUNT}@example.org>`);
  expect(reading.text?.trim()).toBe(m.body);
  expect(reading.html).toContain(`<strong>${m.body}</strong>`);
  expect(reading.inline.map((i) => [i.type, i.content])).toEqual([["image/png", PNG]]);
  expect(reading.html).toContain(`src="cid:${reading.inline[0]?.cid}"`);
  expect(reading.attachments).toEqual([{ filename: "notes.txt", type: "text/plain", content: NOTES }]);
}

describe("the composer in the real program", () => {
  beforeAll(async () => {
    if (servers.failed) return;
    program = await Program.start([], freshHome());
    await waitForHooks(program, HOOKS, MAIL);
    const id = await addImapAccount(
      program,
      imapAccount({ id: ACCOUNT, email: `${ACCOUNT}@example.org`, imapPort: servers.imapPort, smtpPort: servers.smtpPort, imapUsername: user }),
    );
    expect(id).toBe(ACCOUNT);
    await sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('undo_send_delay_seconds', '10')");
    for (const [email, name, frequency] of [
      ["ann@example.org", "Ann Archer", 9],
      ["anton@example.org", "Anton", 3],
      ["bea@example.org", "Bea", 5],
      ["reject-carl@example.org", "Carl", 1],
    ] as const) {
      await sql("INSERT INTO contacts (id, email, display_name, frequency) VALUES ($1, $2, $3, $4)", [email, email, name, frequency]);
    }
  });

  afterAll(async () => {
    await program?.close();
  });

  const first: Composed = { to: "ann@example.org", cc: "cc@example.org", bcc: "hidden@example.org", subject: "Figures for Monday", body: "Bold words" };

  it("Undo at 8 s of a 10 s delay: no connection to the server, and the composer comes back with everything", async () => {
    await compose(first);
    const before = connections();
    await send();
    await sleep(8_000);
    await clickButton("Undo");
    await waitUntil("the composer to come back", composerOpen, 5_000);
    await sleep(4_000);
    expect(connections()).toBe(before);
    expect(received()).toEqual([]);
    const back = await shown();
    expect(back.to).toEqual([first.to]);
    expect(back.subject).toBe(first.subject);
    expect(back.html).toContain(`<strong>${first.body}</strong>`);
    expect(back.html).toContain('src="data:image/png;base64,');
    expect(back.files).toEqual(["notes.txt"]);
  }, 60_000);

  it("without Undo exactly one message arrives and reads as typed, Bcc aside", async () => {
    await send();
    await waitUntil("the message", async () => bySubject(first.subject).length > 0, 30_000);
    await sleep(2_000);
    const mails = bySubject(first.subject);
    expect(mails).toHaveLength(1);
    expect(mails[0]!.rcpt_tos.sort()).toEqual(["ann@example.org", "cc@example.org", "hidden@example.org"]);
    expectTyped(read(mails[0]!), first);
    await waitUntil("the toast to go", async () => !(await program.exec<boolean>("return !!document.querySelector('[data-sending]')")), 10_000);
  }, 60_000);

  it("a second message sent during the first one's delay goes too", async () => {
    const one: Composed = { to: "bea@example.org", subject: "First of two", body: "One" };
    const two: Composed = { to: "anton@example.org", subject: "Second of two", body: "Two" };
    await compose(one);
    await send();
    await compose(two);
    await send();
    expect(await program.exec<string>("return document.querySelector('[data-sending]').dataset.sending")).toBe("2");
    await waitUntil("both messages", async () => bySubject(one.subject).length === 1 && bySubject(two.subject).length === 1, 40_000);
    await sleep(2_000);
    expect(bySubject(one.subject)).toHaveLength(1);
    expect(bySubject(two.subject)).toHaveLength(1);
    expectTyped(read(bySubject(two.subject)[0]!), two);
  }, 90_000);

  it("a recipient refused with 550 shows the server's text, and Reopen brings the message back", async () => {
    const refused: Composed = { to: "reject-carl@example.org", subject: "Refused one", body: "Nobody" };
    await compose(refused);
    await send();
    const text = await waitUntil(
      "the failure",
      () => program.exec<string | null>("const f = document.querySelector('[data-send-failure]'); return f ? f.textContent : null"),
      40_000,
    );
    expect(text).toContain("550");
    expect(text).toContain("reject-carl@example.org");
    expect(bySubject(refused.subject)).toEqual([]);
    await clickButton("Reopen");
    await waitUntil("the composer", composerOpen, 5_000);
    const back = await shown();
    expect(back.to).toEqual([refused.to]);
    expect(back.subject).toBe(refused.subject);
    expect(back.files).toEqual(["notes.txt"]);
    await clickButton("Discard");
  }, 90_000);

  it("auto-save keeps one draft in Drafts 3 s after the last key, replaces it on changes, and Send removes it", async () => {
    const drafts = async () =>
      (await doveadm("-f", "tab", "fetch", "-u", user, "hdr.subject", "mailbox", "Drafts", "ALL")).trim().split("\n").slice(1).filter((l) => l !== "");
    await program.type("body", "c");
    await waitUntil("the composer", composerOpen, 10_000);
    await program.type('input[aria-label="Subject"]', "Draft in progress");
    await program.click("[data-composer-editor]");
    // Typing without a pause of 3 s saves nothing.
    for (const word of ["one ", "two ", "three ", "four "]) {
      await program.type("[data-composer-editor]", word);
      await sleep(1_000);
    }
    expect(await drafts()).toEqual([]);
    await waitUntil("the saved draft", async () => (await drafts()).length > 0, 15_000);
    await sleep(4_000);
    expect(await drafts()).toEqual(["Draft in progress"]);
    expect(await program.exec<string>("return document.querySelector('[data-save-state]').textContent")).toBe("Draft saved");

    await program.type('input[aria-label="Subject"]', " again");
    await waitUntil("the replaced draft", async () => (await drafts()).join() === "Draft in progress again", 15_000);
    await sleep(4_000);
    expect(await drafts()).toEqual(["Draft in progress again"]);

    await program.type('[data-recipients="To"] input', "bea@example.org\uE007");
    await send();
    await waitUntil("the message", async () => bySubject("Draft in progress again").length > 0, 30_000);
    await waitUntil("the draft to go", async () => (await drafts()).length === 0, 15_000);
  }, 90_000);

  it("offline, auto-saves of one message leave one queued draft", async () => {
    const mail = (name: string, ...args: unknown[]) =>
      program.execAsync<unknown>(
        `const [hooks, name, args, done] = arguments; Promise.resolve(window[hooks][name](...args)).then(done, (e) => done(String(e)));`,
        MAIL,
        name,
        args,
      );
    const queuedDrafts = async () =>
      ((await mail("pendingOperations")) as { operation_type: string }[]).filter((r) => r.operation_type === "createDraft");
    await setConnectivity(program, false);
    try {
      await program.type("body", "c");
      await waitUntil("the composer", composerOpen, 10_000);
      await program.type('input[aria-label="Subject"]', "Offline draft");
      await waitUntil("the first queued save", async () => (await queuedDrafts()).length > 0, 15_000);
      await program.type('input[aria-label="Subject"]', " changed");
      await sleep(5_000);
      await program.click("[data-composer-editor]");
      await program.type("[data-composer-editor]", "more text");
      await sleep(5_000);
      expect(await queuedDrafts()).toHaveLength(1);
      await clickButton("Discard");
      await waitUntil("the queued draft to go", async () => (await queuedDrafts()).length === 0, 10_000);
    } finally {
      await setConnectivity(program, true);
    }
  }, 60_000);

  it("with the SMTP server stopped the send is queued, and goes out once after the server is back", async () => {
    await servers.stopSmtp();
    const later: Composed = { to: "ann@example.org", subject: "While the server was down", body: "Later" };
    await compose(later);
    await send();
    const pending = () =>
      program.execAsync<{ operation_type: string; status: string }[]>(
        `const [hooks, done] = arguments; window[hooks].pendingOperations().then(done, (e) => done([{ operation_type: String(e), status: "" }]));`,
        MAIL,
      );
    await waitUntil("the queued send", async () => (await pending()).some((r) => r.operation_type === "sendMessage"), 40_000);
    expect(await program.exec<boolean>("return !!document.querySelector('[data-send-failure]')")).toBe(false);
    // The composer closed as on a send: the sidebar says the message waits,
    // at once rather than at the queue's next run.
    const waiting = () => program.exec<string | null>("const e = document.querySelector('[data-waiting-sends]'); return e ? e.textContent : null");
    await waitUntil("the waiting send in the sidebar", async () => (await waiting()) === "1 message waiting to send", 10_000);
    await servers.startSmtp();
    // The first retry comes 60 s after the failure, seen at the queue's next
    // 30 s tick: up to a minute and a half, more on a busy machine.
    await waitUntil("the replayed send", async () => bySubject(later.subject).length > 0, 150_000);
    await sleep(2_000);
    expect(bySubject(later.subject)).toHaveLength(1);
    expect((await pending()).filter((r) => r.operation_type === "sendMessage")).toEqual([]);
    await waitUntil("the sidebar to stop counting the send", async () => (await waiting()) === null, 10_000);
  }, 240_000);

  it("a popped-out composer keeps its non-ASCII body, From and files, and closed during the delay still sends once", async () => {
    await sql(
      `INSERT INTO send_as_aliases (id, account_id, email, display_name, is_primary, is_default)
       VALUES ('al-1', $1, $2, 'E2E', 1, 1), ('al-2', $1, 'sales@example.org', 'Sales', 0, 0)`,
      [ACCOUNT, `${ACCOUNT}@example.org`],
    );
    const away: Composed = { to: "bea@example.org", subject: "Grüße aus Köln", body: "Straße, 東京" };
    await compose(away);
    await program.exec(
      `const s = document.querySelector('select[aria-label="From"]');
       const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
       set.call(s, "sales@example.org"); s.dispatchEvent(new Event("change", { bubbles: true }));`,
    );
    await waitUntil("the chosen sender", async () => (await program.exec<string>("return document.querySelector('[data-sender]').textContent")) === "sales@example.org");
    const main = await program.currentHandle();
    await program.click('button[title="Open in new window"]');
    const handles = await waitUntil("the pop-out's handle", async () => {
      const all = await program.windowHandles();
      return all.length > 1 ? all : undefined;
    });
    await program.switchTo(handles.find((h) => h !== main)!);
    await program.waitForSelector('[data-popout="composer"] [data-composer-panel]');
    await program.waitForSelector('[data-attachment="notes.txt"]');
    const there = await shown();
    expect(there.html).toContain(away.body);
    expect(there.files).toEqual(["notes.txt"]);
    expect(await program.exec<string>("return document.querySelector('[data-sender]').textContent")).toBe("sales@example.org");
    const label = await program.exec<string>("return window.__ORVALIX__.label");

    await clickButton("Send");
    await program.waitForSelector("[data-sending]");
    await program.invoke("window:close", { label }).catch(() => undefined);
    await program.switchTo(main);
    await waitUntil("the message", async () => bySubject(away.subject).length > 0, 40_000);
    await sleep(2_000);
    const mails = bySubject(away.subject);
    expect(mails).toHaveLength(1);
    const reading = read(mails[0]!);
    expect(reading.from).toBe("sales@example.org");
    expect(reading.html).toContain(away.body);
    expect(reading.attachments.map((a) => a.filename)).toEqual(["notes.txt"]);
  }, 120_000);

  it("a pop-out's send goes out once when the main window is too busy to take it in time", async () => {
    const late: Composed = { to: "bea@example.org", subject: "Handed over late", body: "Only once" };
    await compose(late);
    const main = await program.currentHandle();
    const known = await program.windowHandles();
    await program.click('button[title="Open in new window"]');
    const popout = await waitUntil("the pop-out's handle", async () => (await program.windowHandles()).find((h) => !known.includes(h)));
    await program.switchTo(popout);
    await program.waitForSelector('[data-popout="composer"] [data-composer-panel]');
    await program.waitForSelector('[data-attachment="notes.txt"]');
    const label = await program.exec<string>("return window.__ORVALIX__.label");

    // The main window gets the pop-out's words on its send 5 s late, as a
    // page busy with other work would: its answer comes after the 3 s wait.
    await program.switchTo(main);
    await program.exec(
      `const deliver = window.__orvalixDispatch;
       window.__orvalixUndelayed = deliver;
       Object.defineProperty(window, "__orvalixDispatch", {
         configurable: true,
         value: (name, payload) => {
           if (name.startsWith("composer-send-")) setTimeout(() => deliver(name, payload), 5000);
           else deliver(name, payload);
         },
       });`,
    );
    await program.switchTo(popout);
    await clickButton("Send");
    await waitUntil("the message", async () => bySubject(late.subject).length > 0, 60_000);
    // Long enough for a second copy from the main window's own 10 s delay.
    await sleep(15_000);
    expect(bySubject(late.subject)).toHaveLength(1);
    expect(read(bySubject(late.subject)[0]!).html).toContain(late.body);
    await program.invoke("window:close", { label }).catch(() => undefined);
    await program.switchTo(main);
    await program.exec(`Object.defineProperty(window, "__orvalixDispatch", { configurable: true, value: window.__orvalixUndelayed });`);
  }, 150_000);
});
