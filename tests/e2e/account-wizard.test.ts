// "Other Email (IMAP / SMTP)" in the real program against a test Dovecot and
// the test SMTP server, driven through the page as a user would: the
// address fills the guessed servers, security choices set the ports, both
// tests run at once, "Add Account" waits for both and is off again after a
// host change; the new account shows in the sidebar, its INBOX is stored at
// once, and the 15 s background pass includes it.
import { execFile, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { Program, freshHome, waitUntil } from "./harness";
import { click, disabled, page, row, set, value } from "./pageDriver";

const exec = promisify(execFile);
const SERVERS = join(__dirname, "..", "servers");
const MAIL = "__orvalixMailTestHooks";

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

async function runScript(file: string, args: string[]): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const child = spawn(file, args, { stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`${file} failed (exit ${code}): ${output}`))));
  });
}

const dovecotDir = mkdtempSync(join(tmpdir(), "orvalix-e2e-wizard-dovecot-"));
const smtpDir = mkdtempSync(join(tmpdir(), "orvalix-e2e-wizard-smtp-"));
let imapPort = 0;
let smtpPort = 0;
const user = `page-wizard-${randomBytes(4).toString("hex")}`;

async function save(subject: string): Promise<void> {
  const child = spawn("doveadm", ["-c", join(dovecotDir, "dovecot.conf"), "save", "-u", user, "-m", "INBOX"]);
  const done = new Promise<void>((resolve, reject) =>
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`doveadm save exited ${code}`)))),
  );
  child.stdin.end(`From: Ann <ann@example.org>\r\nTo: ${user}@example.org\r\nSubject: ${subject}\r\nMessage-ID: <${subject}-${user}@example.org>\r\n\r\nAbout ${subject}\r\n`);
  await done;
}

let serversFailed: Error | null = null;
beforeAll(async () => {
  try {
    imapPort = await freePort();
    smtpPort = await freePort();
    await runScript(join(SERVERS, "dovecot/start.sh"), [
      dovecotDir,
      String(await freePort()),
      String(await freePort()),
      String(imapPort),
      "http://127.0.0.1:9/introspect?token=",
    ]);
    await runScript(join(SERVERS, "smtp/start.sh"), [smtpDir, `plain=${smtpPort}`]);
    await exec("doveadm", ["-c", join(dovecotDir, "dovecot.conf"), "mailbox", "create", "-u", user, "Archive"]);
    await save("Hello");
  } catch (error) {
    serversFailed = error instanceof Error ? error : new Error(String(error));
  }
});
beforeEach(() => {
  if (serversFailed) throw serversFailed;
});
afterAll(async () => {
  await runScript(join(SERVERS, "smtp/stop.sh"), [smtpDir]).catch(() => undefined);
  await runScript(join(SERVERS, "dovecot/stop.sh"), [dovecotDir]).catch(() => undefined);
  rmSync(dovecotDir, { recursive: true, force: true });
  rmSync(smtpDir, { recursive: true, force: true });
});

async function storedAccounts(program: Program): Promise<{ id: string; email: string; imap_host: string }[]> {
  const loaded = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
  if (!loaded.ok) throw new Error(`sql:load failed: ${loaded.error}`);
  const answer = await program.invoke("sql:select", { db: loaded.value, query: "SELECT id, email, imap_host FROM accounts", values: [] });
  if (!answer.ok) throw new Error(`sql:select failed: ${answer.error}`);
  // Rows arrive as lists of values in the order selected.
  return (answer.value as { rows: [string, string, string][] }).rows.map(([id, email, imap_host]) => ({ id, email, imap_host }));
}

async function subjects(program: Program, accountId: string): Promise<string[]> {
  const list = await program.execAsync<{ subject: string }[]>(
    `const [hooks, id, done] = arguments; window[hooks].storedThreads(id).then(done, () => done([]));`,
    MAIL,
    accountId,
  );
  return list.map((t) => t.subject).sort();
}

describe("adding an IMAP/SMTP account in the real program", () => {
  let program: Program;

  afterAll(async () => {
    await program?.close();
  });

  it("tests both servers, stores the account only then, and synchronises it at once and every 15 s", async () => {
    program = await Program.start([], freshHome());
    await waitUntil("the test hooks", () => program.exec<boolean>("return !!window[arguments[0]]", MAIL));
    await waitUntil("the sidebar's Add Account", () => page<boolean>(program, "return !!window.__wiz.byText('Add Account')"));
    await click(program, "Add Account");
    await waitUntil("the chooser", () => page<boolean>(program, "return !!window.__wiz.byText('Other Email (IMAP / SMTP)', 'span')"));
    await page(program, "window.__wiz.byText('Other Email (IMAP / SMTP)', 'span').closest('button').click()");
    await waitUntil("the wizard", () => page<boolean>(program, "return !!document.getElementById('imap-email')"));

    await set(program, "imap-email", `${user}@example.org`);
    await page(program, "window.__wiz.leave('imap-email')");
    await set(program, "imap-username", user);
    await set(program, "imap-password", "secret");
    await click(program, "Next");
    expect(await value(program, "imap-host")).toBe("imap.example.org");
    expect(await value(program, "imap-port")).toBe("993");
    await set(program, "imap-host", "127.0.0.1");
    await set(program, "imap-security", "none");
    expect(await value(program, "imap-port")).toBe("143");
    await set(program, "imap-port", imapPort);
    await click(program, "Next");
    expect(await value(program, "smtp-host")).toBe("smtp.example.org");
    expect(await value(program, "smtp-port")).toBe("587");
    await set(program, "smtp-security", "none");
    expect(await value(program, "smtp-port")).toBe("25");
    await set(program, "smtp-host", "127.0.0.1");
    await set(program, "smtp-port", smtpPort);
    await click(program, "Next");

    expect(await disabled(program, "Add Account")).toBe(true);
    // Both start with the one press: read in the same turn as the click.
    expect(
      await page<string[]>(
        program,
        "window.__wiz.click('Test Connection'); return ['imap-test-row', 'smtp-test-row'].map((id) => window.__wiz.row(id).state);",
      ),
    ).toEqual(["testing", "testing"]);
    await waitUntil("both tests", async () => (await row(program, "imap-test-row"))?.state === "success" && (await row(program, "smtp-test-row"))?.state === "success", 30_000);
    expect(await disabled(program, "Add Account")).toBe(false);

    // A host change on an earlier step asks for a new test.
    await click(program, "Back");
    await click(program, "Back");
    await set(program, "imap-host", "localhost");
    await click(program, "Next");
    await click(program, "Next");
    expect((await row(program, "imap-test-row"))?.state).toBe("idle");
    expect(await disabled(program, "Add Account")).toBe(true);
    expect(await storedAccounts(program)).toEqual([]);

    await click(program, "Re-test Connection");
    await waitUntil("both tests again", async () => (await row(program, "imap-test-row"))?.state === "success" && (await row(program, "smtp-test-row"))?.state === "success", 30_000);
    await click(program, "Add Account");

    const [account] = await waitUntil("the stored account", async () => {
      const rows = await storedAccounts(program);
      return rows.length === 1 ? rows : null;
    });
    expect(account).toMatchObject({ email: `${user}@example.org`, imap_host: "localhost" });
    await waitUntil("the wizard to close", async () => !(await page<boolean>(program, "return !!document.getElementById('imap-email')")));
    await waitUntil("the account in the sidebar", () =>
      page<boolean>(program, "const s = document.querySelector('[data-testid=\"account-switcher\"]'); return !!s && s.textContent.includes(arguments[0])", `${user}@example.org`),
    );
    await waitUntil("the INBOX stored", async () => (await subjects(program, account.id)).includes("Hello"), 30_000);

    await save("Later");
    await waitUntil("the background pass", async () => (await subjects(program, account.id)).includes("Later"), 45_000);
  }, 150_000);
});
