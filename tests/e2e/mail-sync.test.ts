// The real program synchronising an IMAP account of a test Dovecot and acting
// on its mail: the status line of the first pass, new mail with a background
// pass, a wrong password, and actions taken offline that reach the servers
// once after the program was killed and started again.
import { randomBytes } from "node:crypto";

import { afterAll, describe, expect, it } from "vitest";

import { Program, freshHome, waitUntil } from "./harness";
import { HOOKS, MAIL, addImapAccount, callHook, imapAccount, setConnectivity, useMailServers, waitForHooks, receivedMail } from "./mailSession";
import { chooseMarkAsRead, openThread, subjects } from "./listDriver";

const servers = useMailServers({
  name: "sync",
  smtp: true,
  setUp: async () => {
    await doveadm("mailbox", "create", "-u", user, "Archive");
    for (const subject of ["One", "Two", "Three"]) await save("INBOX", subject);
    // A second folder, so that a messages report is not at once followed by
    // the next phase's (the status line would show only the later one).
    await save("Archive", "Old");
  },
});
const { doveadm } = servers;
const user = `page-e2e-${randomBytes(4).toString("hex")}`;

async function save(folder: string, subject: string, who = user): Promise<void> {
  await servers.save(
    who,
    folder,
    `From: Ann <ann@example.org>\r\nTo: ${who}@example.org\r\nSubject: ${subject}\r\nMessage-ID: <${subject}@example.org>\r\n\r\nAbout ${subject}\r\n`,
  );
}

// "folder subject flags" per message on the server, sorted; \Recent left out.
async function serverState(who = user): Promise<string[]> {
  const out = await doveadm("-f", "tab", "fetch", "-u", who, "mailbox hdr.subject flags", "ALL");
  return out
    .trim()
    .split("\n")
    .slice(1)
    .filter((l) => l !== "")
    .map((l) => {
      const [mailbox, subject, flags] = l.split("\t");
      const kept = (flags ?? "").split(" ").filter((f) => f !== "" && f !== "\\Recent").sort();
      return `${mailbox} ${subject} ${kept.join(" ")}`.trim();
    })
    .sort();
}

const received = () => receivedMail(servers.smtpDir);

const account = (id: string, password: string, who = user) =>
  imapAccount({ id, email: `${id}@example.org`, imapPort: servers.imapPort, smtpPort: servers.smtpPort, imapUsername: who, password });

interface StoredThread {
  id: string;
  subject: string | null;
  is_starred: number;
  labels: string | null;
}

async function threads(program: Program, accountId: string): Promise<StoredThread[]> {
  return program.execAsync<StoredThread[]>(
    `const [hooks, id, done] = arguments;
     window[hooks].storedThreads(id).then(done, (e) => done({ error: String(e) }));`,
    MAIL,
    accountId,
  );
}

const hook = <T>(program: Program, name: string, ...args: unknown[]) => callHook<T>(program, MAIL, name, ...args);

// Stores the account as the wizard would and runs the frame's steps after
// it; answers the account's id, or the failure's text.
const addAccount = (program: Program, fields: ReturnType<typeof account>) => addImapAccount(program, fields);

// Every text the status line shows from now on.
async function recordStatusLine(program: Program): Promise<void> {
  await program.exec(`
    window.__e2eStatus = [];
    const seen = () => {
      const el = document.querySelector('[data-testid="sync-status"]');
      const text = el ? el.textContent : null;
      if (text && window.__e2eStatus[window.__e2eStatus.length - 1] !== text) window.__e2eStatus.push(text);
    };
    new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

const statusTexts = (program: Program) => program.exec<string[]>("return window.__e2eStatus || []");

async function startProgram(env: NodeJS.ProcessEnv): Promise<Program> {
  const program = await Program.start([], env);
  await waitForHooks(program, HOOKS, MAIL);
  return program;
}

describe("an IMAP account in the real program", () => {
  const env = freshHome();
  let program: Program;

  afterAll(async () => {
    await program?.close();
  });

  it("the first pass shows its progress, then \"Sync complete\", and stores the mailbox", async () => {
    program = await startProgram(env);
    await recordStatusLine(program);
    expect(await addAccount(program, account("e2e-acc", "secret"))).toBe("e2e-acc");
    await waitUntil("Sync complete", async () => (await statusTexts(program)).includes("Sync complete"), 60_000);
    const texts = await statusTexts(program);
    expect(texts.some((t) => /^Syncing: \d+\/\d+ messages$/.test(t))).toBe(true);
    expect(texts.indexOf("Sync complete")).toBeGreaterThan(texts.findIndex((t) => t.startsWith("Syncing: ")));
    expect((await threads(program, "e2e-acc")).map((t) => t.subject)).toEqual(["Old", "One", "Three", "Two"]);
  });

  it("mail saved on the server arrives with the next background pass", async () => {
    await save("INBOX", "Four");
    await waitUntil(
      "the new message",
      async () => (await threads(program, "e2e-acc")).some((t) => t.subject === "Four"),
      45_000,
    );
  });

  it("actions taken offline reach the servers once after a kill and a new start", async () => {
    // Opening a conversation leaves it unread, so the queue holds only what is asked here.
    await chooseMarkAsRead(program, "manual");
    await setConnectivity(program, false);
    // The roads a user takes: a key on the open conversation, and the composer.
    await openThread(program, "One");
    await program.type("body", "e");
    await waitUntil("One archived", async () => !(await subjects(program)).includes("One"));
    await openThread(program, "Two");
    await program.type("body", "s");
    await waitUntil("Two starred", async () => (await threads(program, "e2e-acc")).find((t) => t.subject === "Two")?.is_starred === 1);
    await program.exec("document.activeElement && document.activeElement.blur()");
    await program.type("body", "c");
    await program.waitForSelector("[data-composer-panel]");
    await program.type('[data-recipients="To"] input', "bob@example.org\uE007");
    await program.waitForSelector('[data-recipients="To"] [data-chip="bob@example.org"]');
    await program.type('input[aria-label="Subject"]', "Queued");
    await program.click("[data-composer-editor]");
    await program.type("[data-composer-editor]", "Sent later");
    await program.exec(
      `const b = [...document.querySelectorAll('[data-composer-panel] button')].find((x) => x.textContent.trim() === 'Send');
       if (!b) throw new Error('no Send button'); b.click();`,
    );
    // Past the undo delay the send is handed over, and waits in the queue.
    await waitUntil(
      "three queued operations",
      async () => (await hook<unknown[]>(program, "pendingOperations")).length === 3,
      30_000,
    );
    expect((await hook<{ operation_type: string }[]>(program, "pendingOperations")).map((r) => r.operation_type)).toEqual([
      "archive",
      "star",
      "sendMessage",
    ]);
    expect(await serverState()).toEqual(["Archive Old", "INBOX Four", "INBOX One", "INBOX Three", "INBOX Two"]);
    expect(received()).toEqual([]);

    // SIGKILL, then the same HOME again, online.
    await program.close();
    program = await startProgram(env);
    await waitUntil(
      "the replay",
      async () => (await hook<unknown[]>(program, "pendingOperations")).length === 0 && received().length > 0,
      60_000,
    );
    await waitUntil("the sent copy", async () => (await serverState()).some((s) => s.startsWith("Sent Queued")), 30_000);
    expect(await serverState()).toEqual([
      "Archive Old",
      "Archive One",
      "INBOX Four",
      "INBOX Three",
      "INBOX Two \\Flagged",
      "Sent Queued \\Seen",
    ]);
    expect(received()).toHaveLength(1);
    expect(received()[0].rcpt_tos).toEqual(["bob@example.org"]);
  });

  it("a wrong password says so in the status line", async () => {
    await recordStatusLine(program);
    expect(await addAccount(program, account("e2e-wrong", "not-the-password"))).toBe("e2e-wrong");
    await waitUntil(
      "the failure",
      async () => (await statusTexts(program)).includes("Sync failed: Authentication failed — check your password"),
      60_000,
    );
  });
});

describe("a first pass killed mid-way", () => {
  const env = freshHome();
  const who = `page-e2e-kill-${randomBytes(4).toString("hex")}`;
  let program: Program;

  afterAll(async () => {
    await program?.close();
  });

  it("started again on the same HOME, the store equals the server after the next pass", async () => {
    await doveadm("mailbox", "create", "-u", who, "Archive");
    for (let i = 0; i < 250; i++) {
      await save("INBOX", `In ${i}`, who);
      await save("Archive", `Kept ${i}`, who);
    }
    await doveadm("flags", "add", "-u", who, "\\Seen", "mailbox", "INBOX", "1:40");
    await doveadm("flags", "add", "-u", who, "\\Flagged", "mailbox", "Archive", "1:5");
    const server = await serverState(who);

    program = await startProgram(env);
    await recordStatusLine(program);
    expect(await addAccount(program, account("e2e-kill", "secret", who))).toBe("e2e-kill");
    await waitUntil("a messages report", async () => (await statusTexts(program)).some((t) => t.startsWith("Syncing: ")), 60_000);
    await program.close();

    program = await startProgram(env);
    const stored = () => hook<string[]>(program, "storedMessages", "e2e-kill");
    await waitUntil("the store to equal the server", async () => JSON.stringify(await stored()) === JSON.stringify(server), 80_000)
      .catch(async (error) => {
        const now = await stored();
        throw new Error(`${String(error)}; stored ${now.length} of ${server.length}, first differences: ${JSON.stringify(now.filter((m) => !server.includes(m)).slice(0, 5))}`);
      });
  }, 240_000);
});
