// The archive viewer in the real program: archives written by the native
// writer (through the test host, into a folder the program picks from),
// opened, unlocked, searched, shown, exported and verified. File dialogs
// take queued answers; a loopback server counts every request a shown body
// would make.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { dirname, join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { writeBackupArchive } from "../../ui/backup/archive/writer";
import type { ArchiveMessageInput } from "../../ui/backup/archive/types";
import { setTransport } from "../../ui/shell/invoke";
import { Testhost } from "../../ui/shell/testhost";
import { Program, freshHome, programPath, sleep, waitUntil } from "./harness";
import { closeServer, listenLocally } from "./mailSession";

let server: Server;
let origin = "";
const requests: string[] = [];
let program: Program;
let folder = "";

const PDF = Buffer.from("%PDF-1.4\n\xff\xfe binary \x00\x01 tail\n", "latin1");
// An 8-bit body in Latin-1: not UTF-8, so a text round trip would change it.
const EIGHT_BIT = Buffer.concat([
  Buffer.from("From: Bob <bob@example.org>\r\nTo: ann@example.org\r\nSubject: RE: y\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"),
  Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x20, 0xfc, 0x0d, 0x0a]),
]);
const HOSTILE = "<img src=x onerror=alert(1)>";

const crlf = (lines: string[]) => lines.join("\r\n");

function message(id: string, over: Partial<ArchiveMessageInput>): ArchiveMessageInput {
  return {
    id,
    folderPath: "INBOX",
    folderId: "inbox",
    threadId: `t-${id}`,
    subject: `Subject ${id}`,
    snippet: `snippet ${id}`,
    fromName: null,
    fromAddress: "Bob <bob@example.org>",
    toAddresses: ["ann@example.org"],
    date: 1_700_000_000_000,
    isRead: true,
    isStarred: false,
    labels: ["INBOX"],
    rawMime: `Subject: ${id}\r\n\r\nbody\r\n`,
    attachments: [],
    ...over,
  };
}

const plainMessages = (): ArchiveMessageInput[] => [
  message("qp", {
    subject: "Quoted printable",
    date: 1_700_000_300_000,
    rawMime: crlf([
      "From: Bob <bob@example.org>",
      "Subject: Quoted printable",
      "MIME-Version: 1.0",
      "Content-Type: text/html; charset=utf-8",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      `<p data-probe=3D"decoded">Gr=C3=BC=C3=9Fe</p><img src=3D"${origin}/qp/a.gif"><script>document.title=3D"ran"</script>`,
      "",
    ]),
  }),
  message("plain", {
    subject: "Plain",
    date: 1_700_000_200_000,
    rawMime: crlf(["From: Bob <bob@example.org>", "Subject: Plain", "Content-Type: text/plain; charset=utf-8", "", "Marked <b>x</b>", ""]),
  }),
  message("eight", { subject: "RE: y", date: 1_700_000_100_000, rawMime: new Uint8Array(EIGHT_BIT) }),
  message("att", {
    folderPath: "Archive",
    folderId: "archive",
    subject: HOSTILE,
    snippet: HOSTILE,
    date: 1_700_000_000_000,
    rawMime: "Subject: att\r\n\r\nsee attached\r\n",
    attachments: [{ attachmentId: "a1", filename: "../../x.pdf", contentType: "application/pdf", dataBase64: PDF.toString("base64") }],
  }),
];

async function writeArchives(): Promise<void> {
  const host = new Testhost({
    executable: join(dirname(programPath()), "orvalix-testhost"),
    env: { ...process.env, HOME: dirname(dirname(folder)), XDG_DATA_HOME: join(folder, "..", "data"), XDG_DOCUMENTS_DIR: dirname(folder) },
  });
  const restore = setTransport(host);
  const header = {
    accountId: "acc1",
    accountEmail: "ann@example.org",
    accountDisplayName: "Ann",
    provider: "imap",
    backupType: "full" as const,
    folders: [
      { id: "inbox", name: "INBOX", path: "INBOX", type: "system", specialUse: "\\Inbox", delimiter: "/", messageCount: 3 },
      { id: "archive", name: "Archive", path: "Archive", type: "user", specialUse: null, delimiter: "/", messageCount: 1 },
    ],
    scopeReport: { includedFolders: ["INBOX", "Archive"], skippedFolders: [], failedMessagesCount: 0 },
  };
  try {
    await writeBackupArchive({ ...header, outputPath: join(folder, "plain.dovrell"), messages: plainMessages() });
    await writeBackupArchive({
      ...header,
      accountEmail: "locked@example.org",
      outputPath: join(folder, "locked.dovrell"),
      encryptionPassphrase: "right horse",
      messages: [message("secret", { subject: "Quoted secret", rawMime: "Subject: s\r\nContent-Type: text/plain\r\n\r\nthe secret body\r\n" })],
    });
  } finally {
    restore();
    await host.close();
  }
}

// A copy of a plain archive with entries rewritten by Python's zipfile: new
// bytes under the old digest list (a string), one byte flipped (a number:
// its offset), or left out (null).
function rewrittenCopy(source: string, target: string, changes: Record<string, string | number | null>): void {
  const script = [
    "import json, sys, zipfile",
    "src, dst, changes = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])",
    "with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as b:",
    "    for info in a.infolist():",
    "        data = a.read(info.filename)",
    "        change = changes.get(info.filename, False)",
    "        if change is None: continue",
    "        if isinstance(change, str): data = change.encode()",
    "        elif change is not False: data = data[:change] + bytes([data[change] ^ 1]) + data[change + 1:]",
    "        b.writestr(info.filename, data)",
  ].join("\n");
  execFileSync("/usr/bin/python3", ["-c", script, source, target, JSON.stringify(changes)]);
}

// Each import makes a new catalogue row, which the archive select then shows.
const shownEntry = () => program.exec<string>("return document.querySelector('#archive-select').value");

async function importFile(path: string): Promise<void> {
  const before = await shownEntry();
  program.queueDialogAnswers(path);
  await program.click("header button:last-of-type");
  await waitUntil(`${path} to open`, async () => (await shownEntry()) !== before && (await text('[data-field="source"]')).startsWith("Source:"));
}

async function verifyText(): Promise<string> {
  await program.click('[title="Verify SHA-256 Checksums"]');
  await waitUntil("the verification banner", async () => (await bannerText()) !== "");
  const shown = await bannerText();
  await program.click('[data-banner="verification"] button');
  return shown;
}

const text = (selector: string) => program.exec<string>("const e = document.querySelector(arguments[0]); return e ? (e.innerText || e.textContent) : ''", selector);
// The text as written, trailing blank included.
const bannerText = () =>
  program.exec<string>("const e = document.querySelector('[data-banner] [data-banner-text]'); return e ? e.textContent : ''");

async function selectMessage(id: string): Promise<void> {
  await program.click(`[data-list="messages"] [data-message="${id}"]`);
}

// The frame of the archived body once it is written.
async function frameHolds(probe: string): Promise<void> {
  await waitUntil(`the archived body with ${probe}`, () =>
    program.exec<boolean>(
      `const f = document.querySelector('[data-body="archived"] iframe[title="Email content"]');
       return !!(f && f.contentDocument && f.contentDocument.body && f.contentDocument.body.innerHTML.includes(arguments[0]));`,
      probe,
    ),
  );
}

beforeAll(async () => {
  server = createServer((req, res) => {
    requests.push(req.url ?? "");
    res.writeHead(200, { "Content-Type": "image/gif" });
    res.end(Buffer.from("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==", "base64"));
  });
  origin = await listenLocally(server);
  const env = freshHome();
  folder = join(env.HOME as string, "archives-in", "TamselBackups");
  mkdirSync(folder, { recursive: true });
  await writeArchives();
  program = await Program.start([], { ...env, ORVALIX_TEST_CSP_ORIGIN: origin });
  await program.exec('location.hash = "#/archives"');
  await program.waitForSelector('[data-page="ArchiveViewer"]');
});

afterAll(async () => {
  await program?.close();
  await closeServer(server);
});

describe("the archive viewer", () => {
  it("starts empty, shows nothing for a cancelled pick, and lists an imported archive's folders", async () => {
    expect(await text("#archive-select")).toBe("No archives loaded");
    expect((await text('[data-pane="archived-message"]')).trim()).toBe("Select an archived message to inspect");

    program.queueDialogAnswers(null);
    await program.click("header button:last-of-type");
    await waitUntil("the cancelled pick", async () => program.pendingDialogAnswers().length === 0);
    await sleep(500);
    expect(await program.exec("return document.querySelectorAll('[data-banner]').length")).toBe(0);

    program.queueDialogAnswers(join(folder, "plain.dovrell"));
    await program.click("header button:last-of-type");
    await program.waitForSelector('[data-folder="all"]');
    expect(await text('[data-folder="all"]')).toMatch(/All Mail\s*4/);
    expect(await text('[data-folder="INBOX"]')).toMatch(/INBOX\s*3/);
    expect(await text('[data-folder="Archive"]')).toMatch(/Archive\s*1/);
  });

  it("shows a quoted-printable HTML body decoded, with no request and no script, and plain text as text", async () => {
    await selectMessage("qp");
    await frameHolds('data-probe="decoded"');
    const shown = await program.exec<string>(
      `return document.querySelector('[data-body="archived"] iframe').contentDocument.body.innerText`,
    );
    expect(shown).toContain("Grüße");
    expect(shown).not.toContain("=C3");
    expect(shown).not.toContain("Content-Type");
    await sleep(1_500);
    expect(requests).toEqual([]);
    expect(await program.exec("return document.title")).not.toBe("ran");

    await selectMessage("plain");
    await frameHolds("Marked");
    const plain = await program.exec<{ text: string; bold: number }>(
      `const d = document.querySelector('[data-body="archived"] iframe').contentDocument;
       return { text: d.body.innerText, bold: d.querySelectorAll('b').length };`,
    );
    expect(plain).toEqual({ text: expect.stringContaining("Marked <b>x</b>"), bold: 0 });
  });

  it("exports the entry's bytes, saves an attachment's bytes, and quotes hostile values as text", async () => {
    const exported = join(folder, "..", "exported.eml");
    await selectMessage("eight");
    await frameHolds("caf");
    program.queueDialogAnswers(exported);
    await program.click('[title="Export raw RFC 822 MIME message to disk"]');
    await waitUntil("the exported file", async () => {
      try {
        return readFileSync(exported).length > 0;
      } catch {
        return false;
      }
    });
    expect(readFileSync(exported).equals(EIGHT_BIT)).toBe(true);

    const saved = join(folder, "..", "saved.pdf");
    await selectMessage("att");
    program.queueDialogAnswers(saved);
    await program.click('[title="Save attachment to disk"]');
    await waitUntil("the saved attachment", async () => {
      try {
        return readFileSync(saved).length === PDF.length;
      } catch {
        return false;
      }
    });
    expect(readFileSync(saved).equals(PDF)).toBe(true);

    for (const action of ["Reply to this message with your active email account", "Forward this archived message"]) {
      await program.click(`[title="${action}"]`);
      const composed = await waitUntil("the composer's body", () =>
        program.exec<{ images: number; text: string } | null>(
          `const e = document.querySelector('.ProseMirror');
           return e && e.innerText.includes('onerror') ? { images: e.querySelectorAll('img[src="x"], img[onerror]').length, text: e.innerText } : null;`,
        ),
      );
      expect(composed.images).toBe(0);
      expect(composed.text).toContain(HOSTILE);
      const subject = await program.exec<string>("const i = document.querySelector('input[placeholder=\"Subject\"]'); return i ? i.value : ''");
      expect(subject).toContain(HOSTILE);
      await program.exec("document.querySelector('[aria-label=\"Composer\"] [aria-label=\"Close\"]').click()");
      await waitUntil("the composer to close", async () => !(await program.exec<boolean>("return !!document.querySelector('[aria-label=\"Composer\"]')")));
    }
  });

  it("verifies the archive it shows", async () => {
    await program.click('[title="Verify SHA-256 Checksums"]');
    await waitUntil("the verification banner", async () => (await bannerText()).startsWith("Cryptographic"));
    expect(await bannerText()).toMatch(/^Cryptographic Check Complete: All [1-9]\d* entries matched SHA-256 checksums perfectly\.$/);
    await program.click('[data-banner="verification"] button');
  });

  it("unlocks an encrypted archive with the right passphrase only", async () => {
    program.queueDialogAnswers(join(folder, "locked.dovrell"));
    await program.click("header button:last-of-type");
    await program.waitForSelector('[data-dialog="archive-passphrase"]');
    await program.type('[data-dialog="archive-passphrase"] input', "wrong");
    await program.click('[data-dialog="archive-passphrase"] [data-action="unlock"]');
    await waitUntil("the passphrase error", async () => (await text('[data-banner="error"]')).includes("Incorrect"));
    expect(await text('[data-banner="error"] [data-banner-text]')).toBe("Incorrect encryption passphrase or corrupted archive");

    program.queueDialogAnswers(join(folder, "locked.dovrell"));
    await program.click("header button:last-of-type");
    await program.waitForSelector('[data-dialog="archive-passphrase"]');
    await program.type('[data-dialog="archive-passphrase"] input', "right horse");
    await program.click('[data-dialog="archive-passphrase"] [data-action="unlock"]');
    await frameHolds("the secret body");
  });

  it("all dumps finds hits across archives and skips one that is locked in this window", async () => {
    // A new window: the enciphered archive is listed but not unlocked.
    await program.reload();
    await program.waitUntilReady();
    await program.exec('location.hash = "#/archives"');
    await program.waitForSelector('[data-dialog="archive-passphrase"]');
    await program.click('[data-dialog="archive-passphrase"] [data-action="cancel"]');
    await program.click('input[role="switch"]');
    await program.type('input[type="search"]', "quoted");
    await waitUntil("the all-archives hits", async () => (await text('[data-field="listed"]')) === "1 msg");
    expect(await text('[data-list="messages"] [data-field="source-archive"]')).toContain("plain.dovrell");
    expect(await text('[data-list="messages"]')).toContain("Quoted printable");
    expect(await text('[data-list="messages"]')).not.toContain("Quoted secret");
  });

  it("names rewritten and altered entries, and counts a missing one as invalid without naming it", async () => {
    const plain = join(folder, "plain.dovrell");
    rewrittenCopy(plain, join(folder, "corrupt.dovrell"), { "messages/INBOX/qp.eml": "Subject: other\r\n\r\nnew\r\n", "messages/INBOX/plain.eml": 5 });
    rewrittenCopy(plain, join(folder, "missing.dovrell"), { "messages/Archive/att.eml": null });
    await program.exec('location.hash = "#/archives"');
    await importFile(join(folder, "corrupt.dovrell"));
    const corrupt = await verifyText();
    expect(corrupt.startsWith("Corrupted files detected: ")).toBe(true);
    expect(corrupt.slice("Corrupted files detected: ".length).split(", ").sort()).toEqual(["messages/INBOX/plain.eml", "messages/INBOX/qp.eml"]);

    await importFile(join(folder, "missing.dovrell"));
    expect(await verifyText()).toBe("Corrupted files detected: ");

    await program.click('[title="Remove from history list"]');
    await waitUntil("the emptied view", async () => (await text('[data-field="source"]')).startsWith("Open or import"));
    expect((await text('[data-pane="archived-message"]')).trim()).toBe("Select an archived message to inspect");
    expect(await text('[data-list="folders"]')).toBe("");
    expect(existsSync(join(folder, "missing.dovrell"))).toBe(true);
  });

  it("opens the restore wizard on the archive it shows", async () => {
    await importFile(join(folder, "plain.dovrell"));
    await program.click('[title="Restore archive emails into a connected live account"]');
    await program.waitForSelector('[data-testid="restore-wizard"]');
    // The wizard has the archive: it does not ask for one.
    await sleep(500);
    expect(await text('[data-testid="restore-wizard"]')).not.toContain("Choose a .dovrell archive to restore.");
  });
});
