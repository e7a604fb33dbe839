// The backup page of the real program over an IMAP account of a test Dovecot
// and the tests' object store: a backup with its progress panel, a cancelled
// one, the passphrase rule, the last-backup figure, destinations, an upload
// to the default one, and the bucket browser's Download and Delete. File and
// message dialogs take queued answers.
import { randomBytes } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { startS3Peer, type S3Peer } from "../../ui/backup/objectStorage/testing/s3Peer";
import { Program, freshHome, waitUntil } from "./harness";
import { addImapAccount, imapAccount, useMailServers } from "./mailSession";

const user = `page-backup-${randomBytes(4).toString("hex")}`;
const MESSAGES = 600;
const servers = useMailServers({
  name: "backup",
  timeout: 180_000,
  setUp: async (s) => {
    const filler = "Backed up line of text.\r\n".repeat(400);
    for (let i = 0; i < MESSAGES; i++)
      await s.save(user, "INBOX", `From: Ann <ann@example.org>\r\nTo: ${user}@example.org\r\nSubject: Message ${i}\r\nMessage-ID: <m${i}@example.org>\r\n\r\n${filler}`);
  },
});

let peer: S3Peer;
beforeAll(async () => {
  peer = await startS3Peer(["first", "second"]);
}, 30_000);
afterAll(async () => {
  await peer?.stop();
});

// React reads fields through their native value setter and an input/change event.
const fill = (program: Program, selector: string, value: string) =>
  program.exec(
    `const el = document.querySelector(arguments[0]);
     if (!el) throw new Error('no field ' + arguments[0]);
     const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
    selector,
    value,
  );
// Clicks the button once it is there and enabled, as a user waits for it
// (a row's buttons come back only when its running download has finished).
const clickButton = (program: Program, text: string, scope = "body") =>
  waitUntil(`the button ${text} in ${scope}`, () =>
    program.exec<boolean>(
      `const root = document.querySelector(arguments[1]);
       const b = root && [...root.querySelectorAll('button')].find((x) => x.textContent.trim() === arguments[0]);
       if (!b || b.disabled) return false;
       b.click();
       return true;`,
      text,
      scope,
    ),
  );
const text = (program: Program, selector: string) =>
  program.exec<string>("return document.querySelector(arguments[0])?.textContent ?? ''", selector);
const disabled = (program: Program, selector: string) =>
  program.exec<boolean>("return document.querySelector(arguments[0]).disabled", selector);
const sql = async <T>(program: Program, query: string, values: unknown[] = []): Promise<T[]> => {
  const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
  const rows = await program.invoke("sql:select", { db: db.value, query, values });
  expect(rows.ok, rows.error).toBe(true);
  const { columns, rows: data } = rows.value as { columns: string[]; rows: unknown[][] };
  return data.map((v) => Object.fromEntries(columns.map((c, i) => [c, v[i]])) as T);
};

describe("the backup page", () => {
  const env: NodeJS.ProcessEnv = { ...freshHome(), TZ: "UTC" };
  const documents = join(env.HOME as string, "Documents");
  const downloads = join(env.HOME as string, "Downloads");
  const picked = join(env.HOME as string, "Backups on drive");
  env.XDG_DOCUMENTS_DIR = documents;
  env.XDG_DOWNLOAD_DIR = downloads;
  for (const d of [documents, downloads, picked]) mkdirSync(d, { recursive: true });
  let program: Program;

  afterAll(async () => {
    await program?.close();
  });

  it("backs a Dovecot account up from the page, showing its progress", async () => {
    program = await Program.start([], env);
    const id = await addImapAccount(
      program,
      imapAccount({ id: "bk", email: "bk@example.org", imapPort: servers.imapPort, smtpPort: 9, imapUsername: user }),
    );
    expect(id).toBe("bk");
    // A backup covers what the store holds: the first pass must have brought every message.
    await waitUntil("the first pass", async () => {
      const [row] = await sql<{ n: number }>(program, "SELECT COUNT(*) AS n FROM messages WHERE account_id = 'bk'");
      return row?.n === MESSAGES;
    }, 120_000);
    await program.exec("location.hash = '#/backup'");
    await program.waitForSelector('[data-page="BackupDashboard"] [data-role="start-backup"]');
    await waitUntil("the account in the list", async () => (await text(program, 'select[name="account"]')).includes("bk@example.org"));

    program.queueDialogAnswers(picked);
    await clickButton(program, "Change Drive");
    await waitUntil("the picked folder shown", async () => (await text(program, '[data-role="backup-dir"]')) === picked);

    await program.click('select[name="strategy"] option[value="full"]');
    expect(await text(program, '[data-role="start-backup"]')).toBe("Create Full Backup");
    await clickButton(program, "Create Full Backup");
    await program.waitForSelector('[data-role="progress"]');
    await waitUntil("the message count in the panel", async () =>
      new RegExp(`Messages: \\d+ / ${MESSAGES}`).test(await text(program, '[data-role="progress"]')),
    );
    expect(await text(program, '[data-role="progress"]')).toMatch(/^(Fetching|Compressing|Finalizing)( \(INBOX\))?\d+%/);
    await waitUntil("the backup completed", async () => (await sql<{ status: string }>(program, "SELECT status FROM backup_jobs")).some((j) => j.status === "completed"), 120_000);
    await waitUntil("the history row", async () => (await program.exec<number>("return document.querySelectorAll('tr[data-status=completed]').length")) === 1);
    expect(readdirSync(picked).filter((f) => f.endsWith(".dovrell"))).toHaveLength(1);
  }, 180_000);

  it("cancels a running backup: the banner says so and the history shows it cancelled", async () => {
    await clickButton(program, "Create Full Backup");
    await program.waitForSelector('[data-role="progress"]');
    await clickButton(program, "Cancel", '[data-role="progress"]');
    await waitUntil("the cancel banner", async () => (await text(program, '[data-banner="error"]')).includes("Backup cancelled by user"), 60_000);
    await waitUntil("the cancelled row", async () => (await text(program, 'tr[data-status="cancelled"] [data-role="status"]')).includes("Cancelled"), 60_000);
    await clickButton(program, "Dismiss", '[data-banner="error"]');
  }, 120_000);

  it("keeps the start button disabled with encryption on and an empty or blank passphrase", async () => {
    const start = '[data-role="start-backup"]';
    expect(await disabled(program, start)).toBe(false);
    await program.exec("document.querySelector('input[name=encrypt]').click()");
    await program.waitForSelector('input[name="passphrase"]');
    expect(await disabled(program, start)).toBe(true);
    await fill(program, 'input[name="passphrase"]', "   ");
    expect(await disabled(program, start)).toBe(true);
    await fill(program, 'input[name="passphrase"]', "pass phrase");
    expect(await disabled(program, start)).toBe(false);
    await program.exec("document.querySelector('input[name=encrypt]').click()");
  });

  it("shows as Last Backup the newest completed job, not a later failure", async () => {
    const [done] = await sql<{ completed_at: number }>(program, "SELECT completed_at FROM backup_jobs WHERE status = 'completed'");
    const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
    const put = await program.invoke("sql:execute", {
      db: db.value,
      query: "INSERT INTO backup_jobs (id, account_id, job_type, status, started_at, completed_at, created_at) VALUES ('late_failure', 'bk', 'full', 'failed', $1, $1, $1)",
      values: [done!.completed_at + 3600],
    });
    expect(put.ok, put.error).toBe(true);
    await clickButton(program, "Refresh");
    await waitUntil("the failed row", async () => (await program.exec<number>("return document.querySelectorAll('tr[data-status=failed]').length")) === 1);
    const shown = await text(program, '[data-figure="Last Backup"]');
    const expected = await program.exec<string>("return new Date(arguments[0] * 1000).toLocaleString()", done!.completed_at);
    expect(shown).toBe(`Last Backup${expected}`);
  });

  async function addDestination(name: string, bucket: string, isDefault: boolean, checkTexts: boolean) {
    await clickButton(program, "Add Cloud Destination");
    await program.waitForSelector('[data-dialog="cloud-destination"]');
    const dialog = '[data-dialog="cloud-destination"]';
    if (checkTexts) {
      const all = await text(program, dialog);
      const order = ["Provider Type", "Cloudflare R2", "Zero egress fees S3 API", "AWS S3 / MinIO", "Standard S3 compliant storage", "Destination Name", "Bucket Name", "Region", "Endpoint URL (Optional for AWS S3)", "Access Key ID", "Secret Access Key", "Remote Prefix / Folder", "Set as default cloud destination", "Test Connection", "Cancel", "Save Destination"];
      const at = order.map((t) => all.indexOf(t));
      expect(at.every((i) => i >= 0), `${order[at.indexOf(-1)]} missing`).toBe(true);
      expect([...at].sort((a, b) => a - b)).toEqual(at);
      const region = () => program.exec<string>("return document.querySelector('input[name=region]').value");
      expect(await region()).toBe("us-east-1");
      await program.exec(`document.querySelector('${dialog} [data-type="r2"]').click()`);
      expect(await region()).toBe("auto");
      expect(await text(program, dialog)).toContain("Find your Endpoint URL in Cloudflare Dashboard under R2 Overview.");
      await program.exec(`document.querySelector('${dialog} [data-type="s3"]').click()`);
      expect(await region()).toBe("us-east-1");
    }
    await fill(program, 'input[name="name"]', name);
    await fill(program, 'input[name="bucketName"]', bucket);
    await fill(program, 'input[name="endpointUrl"]', peer.endpoint);
    await fill(program, 'input[name="accessKeyId"]', peer.accessKeyId);
    await fill(program, 'input[name="secretAccessKey"]', peer.secretAccessKey);
    if (isDefault) await program.exec("document.querySelector('input[name=isDefault]').click()");
    if (checkTexts) {
      await clickButton(program, "Test Connection", dialog);
      await waitUntil("the test result", async () => (await text(program, '[data-role="test-result"]')) === `Connected to bucket '${bucket}' successfully!`);
    }
    await clickButton(program, "Save Destination", dialog);
    await waitUntil("the dialog closed", async () => !(await program.exec<boolean>(`return !!document.querySelector('${dialog}')`)));
  }

  it("adds destinations, tests one on its card and uploads to the default, the second", async () => {
    await addDestination("First bucket", "first", false, true);
    await addDestination("Second bucket", "second", true, false);
    await waitUntil("two cards", async () => (await program.exec<number>("return document.querySelectorAll('[data-destination]').length")) === 2);
    const cards = await program.exec<string[]>("return [...document.querySelectorAll('[data-destination]')].map((c) => c.dataset.destination)");
    await clickButton(program, "Test Connection", `[data-destination="${cards[0]}"]`);
    await waitUntil("Connected", async () => (await text(program, `[data-destination="${cards[0]}"]`)).includes("Connected"));

    await clickButton(program, "Upload to Cloud", 'tr[data-status="completed"]');
    await waitUntil("the success banner", async () => (await text(program, '[data-banner="success"]')).includes("Uploaded to Second bucket successfully!"), 60_000);
    const puts = (await peer.log()).filter((r) => r.method === "PUT").map((r) => r.url.split("/")[1]);
    expect(puts).toEqual(["second"]);
  }, 120_000);

  it("downloads from the bucket browser into Downloads and deletes after the confirmation", async () => {
    const cards = await program.exec<string[]>("return [...document.querySelectorAll('[data-destination]')].map((c) => c.dataset.destination)");
    await clickButton(program, "Browse Cloud Backups", `[data-destination="${cards[1]}"]`);
    await program.waitForSelector('[data-dialog="cloud-browser"] tr[data-key]');
    const key = await program.exec<string>("return document.querySelector('[data-dialog=cloud-browser] tr[data-key]').dataset.key");
    program.queueDialogAnswers(true);
    await clickButton(program, "Download", '[data-dialog="cloud-browser"] tr[data-key]');
    const name = key.split("/").pop()!;
    await waitUntil("the downloaded file", async () => existsSync(join(downloads, name)), 60_000);
    await waitUntil("the alert answered", async () => program.pendingDialogAnswers().length === 0);
    const archive = readdirSync(picked).find((f) => f.endsWith(".dovrell"))!;
    expect(readFileSync(join(downloads, name)).equals(readFileSync(join(picked, archive)))).toBe(true);

    program.queueDialogAnswers(true);
    await clickButton(program, "Delete", '[data-dialog="cloud-browser"] tr[data-key]');
    await waitUntil("the empty bucket", async () => (await text(program, '[data-dialog="cloud-browser"]')).includes("No archives found in this bucket"), 30_000);
    expect((await peer.log()).filter((r) => r.method === "DELETE")).toHaveLength(1);
  }, 120_000);

  it("keeps both keys out of the log and the database in clear", async () => {
    const log = program.logText();
    const rows = await sql<Record<string, unknown>>(program, "SELECT * FROM backup_destinations");
    for (const key of [peer.accessKeyId, peer.secretAccessKey]) {
      expect(log.includes(key)).toBe(false);
      expect(JSON.stringify(rows).includes(key)).toBe(false);
    }
  });
});
