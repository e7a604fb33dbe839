// "Other Email (IMAP / SMTP)" in the real program against a test Dovecot and
// the test SMTP server, driven through the page as a user would: the
// address fills the guessed servers, security choices set the ports, both
// tests run at once, "Add Account" waits for both and is off again after a
// host change; the new account shows in the sidebar, its INBOX is stored at
// once, and the 15 s background pass includes it.
import { randomBytes } from "node:crypto";

import { afterAll, describe, expect, it } from "vitest";

import { Program, freshHome, waitUntil } from "./harness";
import { MAIL, useMailServers, waitForHooks } from "./mailSession";
import { click, disabled, page, row, set, value } from "./pageDriver";

const user = `page-wizard-${randomBytes(4).toString("hex")}`;

const servers = useMailServers({
  name: "wizard",
  smtp: true,
  setUp: async ({ doveadm }) => {
    await doveadm("mailbox", "create", "-u", user, "Archive");
    await save("Hello");
  },
});

const save = (subject: string) =>
  servers.save(
    user,
    "INBOX",
    `From: Ann <ann@example.org>\r\nTo: ${user}@example.org\r\nSubject: ${subject}\r\nMessage-ID: <${subject}-${user}@example.org>\r\n\r\nAbout ${subject}\r\n`,
  );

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
    await waitForHooks(program, MAIL);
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
    await set(program, "imap-port", servers.imapPort);
    await click(program, "Next");
    expect(await value(program, "smtp-host")).toBe("smtp.example.org");
    expect(await value(program, "smtp-port")).toBe("587");
    await set(program, "smtp-security", "none");
    expect(await value(program, "smtp-port")).toBe("25");
    await set(program, "smtp-host", "127.0.0.1");
    await set(program, "smtp-port", servers.smtpPort);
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
