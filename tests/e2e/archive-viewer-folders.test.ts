// The archive viewer in the real program on an archive its own backup wrote
// from Dovecot: every folder button lists that folder's messages, and two
// folders the program shows under one name ("Sent", "Sent Items") stay two
// buttons.
import { randomBytes } from "node:crypto";
import { mkdirSync, readdirSync } from "node:fs";
import { join } from "node:path";

import { afterAll, describe, expect, it } from "vitest";

import { Program, freshHome, waitUntil } from "./harness";
import { HOOKS, addImapAccount, imapAccount, storeRows, useMailServers, waitForHooks } from "./mailSession";

const who = `page-e2e-viewer-${randomBytes(4).toString("hex")}`;
const FOLDERS = ["INBOX", "Sent", "Sent Items", "Projects/2024", "Trash", "Junk"];

const servers = useMailServers({
  name: "viewer-folders",
  setUp: async (s) => {
    await s.doveadm("mailbox", "create", "-u", who, ...FOLDERS.filter((f) => f !== "INBOX"));
    for (const [i, folder] of FOLDERS.entries()) {
      await s.save(who, folder, `From: Ann <ann@example.org>\r\nTo: ${who}@example.org\r\nSubject: in ${folder}\r\nMessage-ID: <vf-${i}@example.org>\r\nDate: Mon, 02 Mar 2026 1${i}:00:00 +0000\r\n\r\nbody\r\n`);
    }
  },
});

const text = (program: Program, selector: string) =>
  program.exec<string>("return document.querySelector(arguments[0])?.textContent ?? ''", selector);

describe("the archive viewer on an archive the program wrote from Dovecot", () => {
  const home = freshHome();
  const documents = join(home.HOME!, "Documents");
  const env = { ...home, XDG_DOCUMENTS_DIR: documents };
  const backups = join(documents, "TamselBackups");
  let program: Program | undefined;

  afterAll(async () => {
    await program?.close();
  });

  it("lists each folder's messages under its own button, Trash and Junk left out", async () => {
    mkdirSync(backups, { recursive: true });
    program = await Program.start([], env);
    await waitForHooks(program, HOOKS);
    const account = imapAccount({ id: "e2e-vf", email: "viewer.user@example.org", imapPort: servers.imapPort, smtpPort: 1, imapUsername: who });
    expect(await addImapAccount(program, account)).toBe("e2e-vf");
    await waitUntil(
      "every folder's message in the store",
      async () => (await storeRows<{ n: number }>(program!, "SELECT COUNT(*) AS n FROM messages WHERE account_id = 'e2e-vf'"))[0]?.n === FOLDERS.length,
      90_000,
    );

    await program.exec("location.hash = '#/backup'");
    await program.waitForSelector('[data-page="BackupDashboard"] [data-role="start-backup"]');
    await waitUntil("the account in the list", async () => (await text(program!, 'select[name="account"]')).includes("viewer.user@example.org"));
    // Chosen as a user chooses: a click on the option.
    await program.click('select[name="strategy"] option[value="full"]');
    await waitUntil("the full backup button", async () => (await text(program!, '[data-role="start-backup"]')) === "Create Full Backup");
    await program.click('[data-role="start-backup"]');
    const [job] = await waitUntil("the backup to complete", async () => {
      const rows = await storeRows<{ status: string; archive_file_path: string }>(program!, "SELECT status, archive_file_path FROM backup_jobs");
      return rows.length === 1 && rows[0].status === "completed" ? rows : undefined;
    }, 60_000);
    expect(readdirSync(backups)).toEqual([job.archive_file_path.slice(backups.length + 1)]);

    await program.exec("location.hash = '#/archives'");
    await program.waitForSelector('[data-page="ArchiveViewer"]');
    program.queueDialogAnswers(job.archive_file_path);
    await program.click("header button:last-of-type");
    await program.waitForSelector('[data-folder="all"]');
    const buttons = await program.exec<{ key: string; label: string }[]>(
      `return [...document.querySelectorAll('[data-list="folders"] [data-folder]')].map((b) => ({ key: b.getAttribute('data-folder'), label: b.querySelector('span').textContent }));`,
    );
    // The server's own Drafts and the parent Projects come along, empty.
    expect(buttons.map((b) => b.key).sort()).toEqual(["Drafts", "INBOX", "Projects", "Projects/2024", "Sent", "Sent Items", "all"]);
    const listed: Record<string, string[]> = {};
    for (const { key } of buttons) {
      await program.exec("document.querySelector(`[data-folder=\"${arguments[0]}\"]`).click()", key);
      await waitUntil(`the ${key} button pressed`, async () => (await program!.exec<string>("return document.querySelector(`[data-folder=\"${arguments[0]}\"]`).getAttribute('aria-pressed')", key)) === "true");
      listed[key] = await program.exec<string[]>(
        `return [...document.querySelectorAll('[data-list="messages"] [data-message]')].map((m) => m.textContent);`,
      );
    }
    expect(Object.fromEntries(Object.entries(listed).map(([k, v]) => [k, v.length]))).toEqual({ all: 4, INBOX: 1, Sent: 1, "Sent Items": 1, "Projects/2024": 1, Drafts: 0, Projects: 0 });
    for (const key of ["INBOX", "Sent", "Sent Items", "Projects/2024"]) expect(listed[key][0]).toContain(`in ${key}`);
    expect(listed.Sent[0]).not.toContain("Sent Items");
  }, 240_000);
});
