// The inline reply under a conversation in the real program, on mail that
// the engine synchronised from a test Dovecot and sent through a test SMTP
// server: reply-all recipients without the user's own address, the "Re:"
// subject, its keys kept to its own editor while the composer is open, Undo
// within a 5 s delay giving the text back, and the sent reply answering the
// last message and joining its conversation. Then the composer's templates:
// a shortcut typed at the end expands with the contact's first name and
// fills the empty subject, and a template chosen from the menu fills only an
// empty subject.
import { spawnSync } from "node:child_process";
import { join } from "node:path";

import { afterAll, describe, expect, it } from "vitest";

import { Program, freshHome, sleep, waitUntil } from "./harness";
import { HOOKS, MAIL, addImapAccount, callHook as hook, imapAccount, storeSql, useMailServers, waitForHooks, receivedMail, type ReceivedMail } from "./mailSession";
import { chooseMarkAsRead, click, closeComposer, openThread, rowSelector, subjects } from "./listDriver";
import { settingsDriver } from "./settingsDriver";

const READER = join(__dirname, "..", "..", "ui", "composer", "testing", "read_message.py");
const VIEW = "__orvalixViewTestHooks";

const user = `page-inline-${process.pid}`;
const me = `${user}@example.org`;

const received = () => receivedMail(servers.smtpDir);

interface Reading {
  inReplyTo: string | null;
  references: string | null;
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


const withBody = (text: string) => received().filter((m) => (read(m).html ?? "").includes(text));

// Two days ago and yesterday: Bob's answer is always the later message, whatever
// the hour the suite runs at (a fixed hour on one day put it before Ann's when
// the run started after that hour).
const daysAgo = (days: number) => new Date(Date.now() - days * 86_400_000).toUTCString().replace("GMT", "+0000");
const first = [
  "From: Ann <ann@example.org>",
  `To: ${me}, two@example.org`,
  "Subject: Plans",
  `Date: ${daysAgo(2)}`,
  "Message-ID: <plans-1@example.org>",
  "",
  "What are the plans?",
  "",
].join("\r\n");
const second = [
  "From: Bob <bob@example.org>",
  `To: ${me}, ann@example.org, two@example.org`,
  `Cc: ${me.toUpperCase()}, cc@example.org`,
  "Subject: Re: Plans",
  `Date: ${daysAgo(1)}`,
  "Message-ID: <plans-2@example.org>",
  "In-Reply-To: <plans-1@example.org>",
  "References: <plans-1@example.org>",
  "",
  "Let us meet.",
  "",
].join("\r\n");

// A server that does not start fails every test with its own output.
const servers = useMailServers({
  name: "inline",
  smtp: true,
  setUp: async ({ doveadm, save }) => {
    await doveadm("mailbox", "create", "-u", user, "Sent");
    await save(user, "INBOX", first);
    await save(user, "INBOX", second);
  },
});

const inlineText = (p: Program) => p.exec<string | null>("const e = document.querySelector('[data-inline-editor] [contenteditable]'); return e ? e.textContent : null");
const clickText = (p: Program, text: string, within = "document") =>
  p.exec(
    `const b = [...${within}.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
     if (!b) throw new Error('no button ' + arguments[0]); b.click();`,
    text,
  );
const CTRL_ENTER = "\uE009\uE007\uE000";
const ESCAPE = "\uE00C";

describe("the inline reply in the real program", () => {
  let program: Program;
  afterAll(async () => {
    await program?.close();
  });

  it("answers all but the user, keeps its keys to itself, gives the text back on Undo and joins the conversation", async () => {
    program = await Program.start([], freshHome());
    await waitForHooks(program, HOOKS, MAIL, VIEW);
    await settingsDriver(() => program).choose("composing", "Undo send delay", "5", "undo_send_delay_seconds");
    await chooseMarkAsRead(program, "manual");
    const added = await addImapAccount(
      program,
      imapAccount({ id: "inline-acc", email: me, imapPort: servers.imapPort, smtpPort: servers.smtpPort, imapUsername: user }),
    );
    expect(added).toBe("inline-acc");
    await waitUntil("the synchronised list", async () => (await subjects(program)).some((s) => s.includes("Plans")), 90_000);
    const subject = (await subjects(program)).find((s) => s.includes("Plans"))!;
    await openThread(program, subject);

    await clickText(program, "Reply All", "document.querySelector('[data-inline-reply]')");
    await program.waitForSelector("[data-inline-editor] [contenteditable]");
    expect(await program.exec<string>("return document.querySelector('[data-inline-recipients]').textContent")).toBe(
      "to bob@example.org, ann@example.org, two@example.org",
    );
    await program.type("[data-inline-editor] [contenteditable]", "Inline answer");
    expect(await inlineText(program)).toBe("Inline answer");

    // The full composer open beside it: its keys are its own.
    await program.exec("document.activeElement && document.activeElement.blur()");
    await program.type("body", "c");
    await waitUntil("the composer", () => program.exec<boolean>("return !!document.querySelector('[data-composer-panel]')"), 10_000);
    await program.click("[data-composer-editor]");
    await program.type("[data-composer-editor]", `Composer text${CTRL_ENTER}`);
    await program.type("[data-composer-editor]", ESCAPE);
    await sleep(1_000);
    expect(await inlineText(program)).toBe("Inline answer");
    expect(await program.exec<boolean>("return !!document.querySelector('[data-sending]')")).toBe(false);
    await closeComposer(program);

    // Sent with the 5 s delay, then undone: the text comes back.
    await program.type("[data-inline-editor] [contenteditable]", CTRL_ENTER);
    await program.waitForSelector("[data-sending]");
    expect(await program.exec<string>("return document.querySelector('[data-inline-reply]').getAttribute('data-inline-reply')")).toBe("closed");
    await clickText(program, "Undo");
    await waitUntil("the text back", async () => (await inlineText(program)) === "Inline answer", 5_000);
    await sleep(6_000);
    expect(withBody("Inline answer")).toEqual([]);

    // Sent for good.
    await program.type("[data-inline-editor] [contenteditable]", CTRL_ENTER);
    await waitUntil("the reply", async () => withBody("Inline answer").length > 0, 30_000);
    const reply = read(withBody("Inline answer")[0]!);
    expect(reply.subject).toBe("Re: Plans");
    expect(reply.to).toBe("bob@example.org, ann@example.org, two@example.org");
    expect(reply.cc).toBe("cc@example.org");
    expect(reply.inReplyTo).toBe("<plans-2@example.org>");
    expect(reply.references).toBe("<plans-1@example.org> <plans-2@example.org>");

    // The sent copy joins the conversation at the next sync.
    const threadOf = async () =>
      (await hook<{ subject: string | null; message_count: number }[]>(program, MAIL, "storedThreads", "inline-acc")).filter((t) => (t.subject ?? "").includes("Plans"));
    await waitUntil("the reply in the conversation", async () => {
      const threads = await threadOf();
      return threads.length === 1 && threads[0]!.message_count === 3;
    }, 90_000).catch(async (error) => {
      throw new Error(`${String(error)}: ${JSON.stringify(await threadOf())}`);
    });
  }, 240_000);

  const sql = (query: string, values: unknown[] = []) => storeSql(program, query, values);
  const composerHtml = () => program.exec<string>("return document.querySelector('[data-composer-editor]').innerHTML");
  const composerSubject = () => program.exec<string>("return document.querySelector('input[aria-label=\"Subject\"]').value");

  it("expands a template shortcut typed at the end, and a chosen template fills only an empty subject", async () => {
    await sql("INSERT INTO contacts (id, email, display_name) VALUES ('c-ann', 'ann@example.org', 'Ann Marie Smith') ON CONFLICT(email) DO UPDATE SET display_name = excluded.display_name");
    await sql(
      "INSERT INTO templates (id, account_id, name, subject, body_html, shortcut) VALUES ('t-thx', 'inline-acc', 'Thanks', 'Many thanks', '<p>Thanks {{first_name}} ({{last_name}})</p>', ';thx')",
    );
    await program.exec("document.activeElement && document.activeElement.blur()");
    await program.type("body", "c");
    await waitUntil("the composer", () => program.exec<boolean>("return !!document.querySelector('[data-composer-panel]')"), 10_000);
    await program.type('[data-recipients="To"] input', "ann@example.org\uE007");
    await program.waitForSelector('[data-recipients="To"] [data-chip="ann@example.org"]');
    await program.click("[data-composer-editor]");
    await program.type("[data-composer-editor]", "Hello ;thx");
    await waitUntil("the expansion", async () => (await composerHtml()).includes("Thanks Ann (Marie Smith)"), 10_000);
    expect(await composerHtml()).not.toContain(";thx");
    // The shortcut's template fills the empty subject.
    await waitUntil("the shortcut's subject", async () => (await composerSubject()) === "Many thanks", 5_000);

    await program.exec(
      `const el = document.querySelector('input[aria-label="Subject"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, '');
       el.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    await program.type('input[aria-label="Subject"]', "Own subject");
    await clickText(program, "Templates");
    await program.click('[role="menuitem"]');
    // A chosen template's variables are filled as a typed shortcut's are.
    const count = (html: string) => html.split("Thanks Ann (Marie Smith)").length - 1;
    await waitUntil("the inserted body", async () => count(await composerHtml()) === 2, 5_000);
    expect(await composerHtml()).not.toContain("{{first_name}}");
    expect(await composerSubject()).toBe("Own subject");

    await program.exec(
      `const el = document.querySelector('input[aria-label="Subject"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, '');
       el.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    await clickText(program, "Templates");
    await program.click('[role="menuitem"]');
    await waitUntil("the template subject", async () => (await composerSubject()) === "Many thanks", 5_000);
    await closeComposer(program);
  }, 60_000);
});
