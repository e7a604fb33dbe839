// The attachment library in the real program, on an account synced from
// Dovecot: the newest 200 of 250 named attachments with the sender counted
// 250 times, relative ages, a byte-exact download, a failing one that says
// why, the jump to the conversation, and an HTML attachment shown as text.
import { randomBytes } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, freshHome, waitUntil } from "./harness";
import { HOOKS, MAIL, addImapAccount, imapAccount, storeRows, storeSql, useMailServers, waitForHooks } from "./mailSession";

const user = `page-library-${randomBytes(4).toString("hex")}`;
const DAY = 86_400_000;
const BULK = 250;
const BINARY = Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 37 + 11) % 256));
const HTML_ATTACHMENT = "<b>bold</b><img src=x onerror=alert(1)>";

function withAttachment(subject: string, when: Date, name: string, type: string, content: Buffer, from = "Bulk <bulk@example.org>"): string {
  const wrapped = content.toString("base64").replace(/.{76}/g, "$&\r\n");
  return [
    `From: ${from}`,
    `To: ${user}@example.org`,
    `Subject: ${subject}`,
    `Date: ${when.toUTCString().replace("GMT", "+0000")}`,
    `Message-ID: <${subject.replace(/\s/g, "-")}@example.org>`,
    "MIME-Version: 1.0",
    'Content-Type: multipart/mixed; boundary="XX"',
    "",
    "--XX",
    "Content-Type: text/plain; charset=utf-8",
    "",
    `About ${subject}`,
    "--XX",
    `Content-Type: ${type}; name="${name}"`,
    `Content-Disposition: attachment; filename="${name}"`,
    "Content-Transfer-Encoding: base64",
    "",
    wrapped,
    "--XX--",
    "",
  ].join("\r\n");
}

const now = Date.now();
const servers = useMailServers({
  name: "library",
  timeout: 120_000,
  setUp: async (s) => {
    // 250 older attachments from one sender; the 200 newest are listed.
    for (let i = 0; i < BULK; i++) {
      await s.save(user, "INBOX", withAttachment(`Bulk ${i}`, new Date(now - (500 + i) * DAY), `bulk-${i}.txt`, "text/plain", Buffer.from(`bulk ${i}`)));
    }
    await s.save(user, "INBOX", withAttachment("Month", new Date(now - 45 * DAY), "month.bin", "application/octet-stream", BINARY, "Mo <mo@example.org>"));
    await s.save(user, "INBOX", withAttachment("Year", new Date(now - 400 * DAY), "year.bin", "application/octet-stream", Buffer.from("y"), "Yo <yo@example.org>"));
    await s.save(user, "INBOX", withAttachment("Page", new Date(now - 2 * DAY), "page.html", "text/html", Buffer.from(HTML_ATTACHMENT), "Pa <pa@example.org>"));
  },
});

let program: Program;



// Finds and clicks in one script: the list may be drawn again between two calls.
async function clickIn(name: string, label: string): Promise<void> {
  await waitUntil(`${name} listed with "${label}"`, () =>
    program.exec<boolean>(
      `const entry = [...document.querySelectorAll('[data-attachment-entry]')].find((e) => e.querySelector('[data-field="name"]')?.textContent === arguments[0]);
       const button = entry && entry.querySelector('[aria-label="' + arguments[1] + '"]');
       if (!button) return false;
       button.click();
       return true;`,
      name,
      label,
    ),
  );
}

const texts = (field: string) =>
  program.exec<string[]>(`return [...document.querySelectorAll('[data-attachment-entry] [data-field="${field}"]')].map((e) => e.textContent)`);

beforeAll(async () => {
  program = await Program.start([], freshHome());
  await waitForHooks(program, HOOKS, MAIL);
  // The first pass reaches back past the oldest message (800 days).
  await storeSql(program, "INSERT OR REPLACE INTO settings (key, value) VALUES ('sync_period_days', '1000')");
  const id = await addImapAccount(
    program,
    imapAccount({ id: "lib-acc", email: `${user}@example.org`, imapPort: servers.imapPort, smtpPort: 0, imapUsername: user }),
  );
  expect(id).toBe("lib-acc");
  await waitUntil(
    "the synced attachments",
    async () => (await storeRows<{ n: number }>(program, "SELECT COUNT(*) AS n FROM attachments WHERE filename <> ''"))[0]?.n === BULK + 3,
    90_000,
  );
  await program.exec('location.hash = "#/attachments"');
  await program.waitForSelector('[data-page="AttachmentLibrary"] [data-attachment-entry]');
}, 120_000);

afterAll(async () => {
  await program?.close();
});

describe("the attachment library", () => {
  it("lists the 200 newest while the sender counts count all 250, with relative ages", async () => {
    const names = await texts("name");
    expect(names).toHaveLength(200);
    expect(names.slice(0, 3)).toEqual(["page.html", "month.bin", "year.bin"]);
    expect(names).toContain("bulk-0.txt");
    expect(names).not.toContain("bulk-249.txt");
    const options = await program.exec<string[]>(`return [...document.querySelector('select[aria-label="Sender"]').options].map((o) => o.textContent)`);
    expect(options).toContain("Bulk (250)");
    const ages = await texts("age");
    expect(ages.slice(1, 3)).toEqual(["1mo ago", "1y ago"]);
  });

  it("downloads the bytes, shows a failing download's error, and jumps to the conversation", async () => {
    const target = join(program.env.HOME as string, "month-copy.bin");
    program.queueDialogAnswers(target);
    await clickIn("month.bin", "Download");
    await waitUntil("the downloaded file", async () => existsSync(target) && readFileSync(target).length === BINARY.length);
    expect(readFileSync(target).equals(BINARY)).toBe(true);

    // The message goes from the server: the fetch fails after the user chose a file.
    await servers.doveadm("expunge", "-u", user, "mailbox", "INBOX", "header", "Subject", "Year");
    program.queueDialogAnswers(join(program.env.HOME as string, "year-copy.bin"));
    await clickIn("year.bin", "Download");
    await program.waitForSelector('[data-toast="download-failed"]');
    expect(await program.exec<string>("return document.querySelector('[data-toast=\"download-failed\"]').textContent")).toMatch(/^Download failed: .+/);

    await clickIn("page.html", "Preview");
    await program.waitForSelector('[data-preview="text"]');
    expect(await program.exec<string>("return document.querySelector('[data-preview=\"text\"]').textContent")).toBe(HTML_ATTACHMENT);
    expect(await program.exec<number>("return document.querySelectorAll('[data-attachment-preview] b, [data-attachment-preview] img').length")).toBe(0);
    await program.exec("document.querySelector('[data-modal] [aria-label=\"Close\"], [aria-label=\"Close\"]').click()");

    const thread = (await storeRows<{ thread_id: string }>(program, "SELECT thread_id FROM messages WHERE subject = 'Page'"))[0].thread_id;
    await clickIn("page.html", "Jump to email");
    await waitUntil("the conversation", async () => (await program.exec<string>("return location.hash")) === `#/mail/all/thread/${encodeURIComponent(thread)}`);
  });
});

