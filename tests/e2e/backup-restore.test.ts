// The restore wizard in the real program: an archive written by Python's
// zipfile in the backup folder, opened from the backup page's history,
// restored into an IMAP account of a test Dovecot with one folder mapped;
// the server then returns each message's archive bytes (8-bit Latin-1
// included) with the archived flags and date.
import { execFileSync } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

import { afterAll, describe, expect, it } from "vitest";

import { Program, freshHome, waitUntil } from "./harness";
import { HOOKS, addImapAccount, imapAccount, storeSql, useMailServers, waitForHooks } from "./mailSession";
import { click, page, set } from "./pageDriver";

const user = `page-e2e-restore-${randomBytes(4).toString("hex")}`;
const servers = useMailServers({
  name: "restore",
  setUp: async () => {
    await servers.doveadm("mailbox", "create", "-u", user, "Restored");
  },
});

const LATIN1 = Buffer.concat([
  Buffer.from("From: Ann <ann@example.org>\r\nSubject: caf\xe9\r\nMessage-ID: <e2e-latin@example.org>\r\n", "latin1"),
  Buffer.from("Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"),
  Buffer.from([0xe9, 0x74, 0xe9, 0x20, 0xff, 0x0d, 0x0a]),
]);
const MOVED = Buffer.from("From: Bob <bob@example.org>\r\nSubject: Moved\r\nMessage-ID: <e2e-moved@example.org>\r\n\r\nmoved\r\n");
const DATE = Date.UTC(2026, 10, 2, 9, 30, 0);

// A plain archive as another writer would make it: entries deflated by zipfile.
function writeArchive(path: string): void {
  const sha = (b: Buffer) => createHash("sha256").update(b).digest("hex");
  const record = (id: string, folderPath: string, eml: Buffer, isRead: boolean, isStarred: boolean, mid: string) => ({
    id, messageIdHeader: mid, folderPath, folderId: folderPath, threadId: id, subject: id, snippet: null,
    from: { name: null, address: "ann@example.org" }, to: [], cc: [], bcc: [], date: DATE, isRead, isStarred, labels: [],
    emlPath: `messages/${folderPath.replace(/\s+/g, "_")}/${id}.eml`, rawSizeBytes: eml.length, sha256: sha(eml), attachments: [],
  });
  const index = [record("latin", "INBOX", LATIN1, true, true, "e2e-latin@example.org"), record("moved", "Old Box", MOVED, false, false, "e2e-moved@example.org")];
  const entries: Record<string, string> = {
    [index[0].emlPath]: LATIN1.toString("base64"),
    [index[1].emlPath]: MOVED.toString("base64"),
    "index/messages.json": Buffer.from(JSON.stringify(index)).toString("base64"),
    "folders.json": Buffer.from(JSON.stringify({ version: "1.0.0", folders: [] })).toString("base64"),
    "dovrell.json": Buffer.from(JSON.stringify({ formatVersion: "1.0.0", sourceAccount: { accountId: "x", email: "x@example.org", displayName: null, provider: "imap" } })).toString("base64"),
  };
  const script = [
    "import base64, json, sys, zipfile",
    "entries = json.loads(sys.stdin.read())",
    'with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:',
    "    for name, data in entries.items(): z.writestr(name, base64.b64decode(data))",
  ].join("\n");
  execFileSync("/usr/bin/python3", ["-c", script, path], { input: JSON.stringify(entries) });
}

function curlFetch(folder: string, uid: number): Buffer {
  return execFileSync("curl", ["-s", "--fail", "-u", `${user}:secret`, `imap://127.0.0.1:${servers.imapPort}/${folder};UID=${uid}`]);
}

const hasText = (program: Program, text: string) =>
  page<boolean>(program, "return document.body.textContent.includes(arguments[0])", text);
const figure = (program: Program, label: string) =>
  page<string | null>(program, `const el = document.querySelector('[data-figure="' + arguments[0] + '"]'); return el ? el.textContent : null;`, label);

describe("the restore wizard in the real program", () => {
  const env: NodeJS.ProcessEnv = { ...freshHome(), TZ: "UTC" };
  const backups = join(env.HOME as string, "Documents", "TamselBackups");
  env.XDG_DOCUMENTS_DIR = join(env.HOME as string, "Documents");
  mkdirSync(backups, { recursive: true });
  let program: Program;

  afterAll(async () => {
    await program?.close();
  });

  it("restores an archive from the backup history into the account, byte for byte, into the mapped folder", async () => {
    const archive = join(backups, "python-written.dovrell");
    writeArchive(archive);
    program = await Program.start([], env);
    await waitForHooks(program, HOOKS);
    expect(
      await addImapAccount(program, imapAccount({ id: "e2e-rs", email: `${user}@example.org`, imapPort: servers.imapPort, smtpPort: 1, imapUsername: user })),
    ).toBe("e2e-rs");
    // A finished backup of the account, as the history lists it.
    await storeSql(
      program,
      `INSERT INTO backup_jobs (id, account_id, job_type, status, started_at, completed_at, processed_messages, archive_file_path)
       VALUES ('job_e2e_restore', 'e2e-rs', 'full', 'completed', unixepoch(), unixepoch(), 2, $1)`,
      [archive],
    );

    await program.exec("location.hash = '#/backup'");
    await program.waitForSelector('tr[data-status="completed"]', 30_000);
    await program.exec(
      `const b = [...document.querySelectorAll('tr[data-status="completed"] button')].find((x) => x.textContent.trim() === 'Restore');
       if (!b) throw new Error('no Restore button in the history');
       b.click();`,
    );
    await program.waitForSelector('[data-testid="restore-wizard"]');
    await waitUntil("the preview", () => hasText(program, "Folder Destination Mapping"), 30_000);
    expect(await figure(program, "Archive Messages")).toBe("2");
    await set(program, "Target folder for Old Box", "Restored");
    await click(program, "Start Non-Destructive Restore");
    await waitUntil("the restore", () => hasText(program, "Restoration Completed Successfully"), 60_000);
    expect(await figure(program, "Restored")).toBe("2");
    expect(await figure(program, "Failed")).toBe("0");

    // Flags before the bodies: a fetch over IMAP marks a message seen.
    const flags = await servers.doveadm("-f", "tab", "fetch", "-u", user, "mailbox flags date.received", "ALL");
    const rows = flags.trim().split("\n").slice(1).map((l) => l.split("\t"));
    const clean = (f: string) => f.split(" ").filter((x) => x && x !== "\\Recent").sort().join(" ");
    expect(rows.map(([mailbox, f, date]) => [mailbox, clean(f), date]).sort()).toEqual([
      ["INBOX", "\\Flagged \\Seen", "2026-11-02 09:30:00"],
      ["Restored", "", "2026-11-02 09:30:00"],
    ]);
    expect(curlFetch("INBOX", 1).equals(LATIN1)).toBe(true);
    expect(curlFetch("Restored", 1).equals(MOVED)).toBe(true);
    await click(program, "Done");
    await waitUntil("the wizard to close", async () => !(await page<boolean>(program, "return !!document.querySelector('[data-testid=\"restore-wizard\"]')")));
  });
});
