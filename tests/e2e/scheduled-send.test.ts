// Messages scheduled for later, sent by the main window's "ScheduledSend"
// job through a test SMTP server: once, from the chosen From address, with
// their files; a second run during a slow send sends nothing twice; a 535 or
// 550 fails the row, a 421 leaves it pending; a row left "sending" by an
// earlier program is failed at the next start and never sent; a server that
// never answers times out and leaves the row pending.
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { Program, freshHome, recordedNotifications, sleep, startNotificationRecorder, waitUntil } from "./harness";
import { HOOKS, MAIL, addImapAccount, imapAccount, useMailServers, waitForHooks, receivedMail, type ReceivedMail } from "./mailSession";

const READER = join(__dirname, "..", "..", "ui", "composer", "testing", "read_message.py");
const ACCOUNT = "e2e-scheduled";
const user = `page-e2e-${randomBytes(4).toString("hex")}`;

// A server that does not start fails every test with its own output.
const servers = useMailServers({
  name: "scheduled",
  smtp: true,
  setUp: async ({ doveadm }) => {
    await doveadm("mailbox", "create", "-u", user, "Drafts", "Sent");
  },
});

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

const NOTES = Buffer.from("Notes for the meeting\n").toString("base64");

let program: Program;
let home: NodeJS.ProcessEnv;
const record = join(process.env.ORVALIX_E2E_WORK ?? "/tmp", `scheduled-send-${process.pid}.jsonl`);
let recorder: { stop(): Promise<void> } | null = null;
const noticesAbout = (text: string) => recordedNotifications(record).filter((n) => n.body.includes(text));

async function sql<T = unknown>(command: "sql:execute" | "sql:select", query: string, values: unknown[] = []): Promise<T> {
  const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
  expect(db.ok, db.error).toBe(true);
  const done = await program.invoke(command, { db: db.value, query, values });
  expect(done.ok, done.error).toBe(true);
  return done.value as T;
}

let serial = 0;
async function schedule(fields: { to: string; subject: string; at?: number; status?: string; from?: string | null; files?: string | null }): Promise<string> {
  serial += 1;
  const id = `sched-${serial}`;
  await sql(
    "sql:execute",
    `INSERT INTO scheduled_emails (id, account_id, to_addresses, subject, body_html, scheduled_at, attachment_paths, status, from_email)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
    [id, ACCOUNT, fields.to, fields.subject, "<p>Scheduled body</p>", fields.at ?? 1_000, fields.files ?? null, fields.status ?? "pending", fields.from ?? null],
  );
  return id;
}

async function statusOf(id: string): Promise<string> {
  const answer = await sql<{ rows: unknown[][] }>("sql:select", "SELECT status FROM scheduled_emails WHERE id = $1", [id]);
  return String(answer.rows[0]?.[0] ?? "missing");
}

const runJob = () =>
  program.execAsync<string>(
    `const [hooks, done] = arguments; window[hooks].runScheduledSend().then(() => done("ok"), (e) => done("failed: " + String(e)));`,
    MAIL,
  );

describe("the ScheduledSend job in the real program", () => {
  beforeAll(async () => {
    if (servers.failed) return;
    recorder = await startNotificationRecorder(record);
    // Long limits reached quickly: the SMTP wait of 25 s takes 2.5 s.
    home = { ...freshHome(), ORVALIX_TEST_TIME_SCALE: "10" };
    program = await Program.start([], home);
    await waitForHooks(program, HOOKS, MAIL);
    const id = await addImapAccount(
      program,
      imapAccount({ id: ACCOUNT, email: `${ACCOUNT}@example.org`, imapPort: servers.imapPort, smtpPort: servers.smtpPort, imapUsername: user }),
    );
    expect(id).toBe(ACCOUNT);
  });

  afterAll(async () => {
    await program?.close();
    await recorder?.stop();
  });

  // The custom moment is typed as a user types it, in the composer's own
  // dialog; the row holds that local moment, and the message goes when due.
  it("a custom date and time typed into the composer schedule the message for that moment", async () => {
    await program.type("body", "c");
    await waitUntil("the composer", () => program.exec<boolean>("return !!document.querySelector('[data-composer-panel]')"), 10_000);
    await program.type('[data-recipients="To"] input', "ann@example.org\uE007");
    await program.waitForSelector('[data-recipients="To"] [data-chip="ann@example.org"]');
    await program.type('input[aria-label="Subject"]', "Typed moment");
    await program.click('button[title="Schedule send"]');
    await program.waitForSelector('input[aria-label="Date"]');
    await program.click('input[aria-label="Date"]');
    await program.type('input[aria-label="Date"]', "2030-05-06");
    const time = 'input[aria-label="Time"]';
    await program.exec("document.querySelector(arguments[0]).select()", time);
    await program.type(time, "07:45");
    const submit = () =>
      program.exec<boolean>("const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Schedule'); return !!b && !b.disabled");
    await waitUntil("the Schedule button", submit, 5_000);
    await program.exec("[...document.querySelectorAll('button')].find((x) => x.textContent.trim() === 'Schedule').click()");
    const at = Math.floor(new Date(2030, 4, 6, 7, 45).getTime() / 1000);
    const row = async () =>
      (await sql<{ rows: unknown[][] }>("sql:select", "SELECT id, scheduled_at FROM scheduled_emails WHERE subject = $1", ["Typed moment"])).rows;
    await waitUntil("the scheduled row", async () => (await row()).length === 1, 10_000);
    const [[id, scheduledAt]] = (await row()) as [string, number][];
    expect(scheduledAt).toBe(at);
    expect(await runJob()).toBe("ok");
    expect(bySubject("Typed moment")).toEqual([]);
    await sql("sql:execute", "UPDATE scheduled_emails SET scheduled_at = 1000 WHERE id = $1", [id]);
    expect(await runJob()).toBe("ok");
    await waitUntil("the message", async () => bySubject("Typed moment").length > 0, 20_000);
    expect(read(bySubject("Typed moment")[0]!).to).toBe("ann@example.org");
  }, 60_000);

  it("sends a row that was due in the past once, from the chosen address, with its file", async () => {
    const files = JSON.stringify([{ filename: "notes.txt", mimeType: "text/plain", content: NOTES }]);
    const id = await schedule({ to: "ann@example.org", subject: "Scheduled with a file", from: "alias@example.org", files });
    expect(await runJob()).toBe("ok");
    expect(await runJob()).toBe("ok");
    await waitUntil("the message", async () => bySubject("Scheduled with a file").length > 0, 20_000);
    const mails = bySubject("Scheduled with a file");
    expect(mails).toHaveLength(1);
    const reading = read(mails[0]!);
    expect(reading.defects).toEqual([]);
    expect(reading.from).toBe("alias@example.org");
    expect(reading.to).toBe("ann@example.org");
    expect(reading.attachments).toEqual([{ filename: "notes.txt", type: "text/plain", content: NOTES }]);
    expect(await statusOf(id)).toBe("sent");
  }, 60_000);

  it("a run while a slow send is working sends nothing twice", async () => {
    const id = await schedule({ to: "slow-bea@example.org", subject: "Slow one" });
    // Two ticks at once, and a third while the server is still answering.
    expect(
      await program.execAsync<string>(
        `const [hooks, done] = arguments;
         window.__scheduledRuns = Promise.all([window[hooks].runScheduledSend(), window[hooks].runScheduledSend()]);
         done("started");`,
        MAIL,
      ),
    ).toBe("started");
    await waitUntil("the row to be sending", async () => (await statusOf(id)) === "sending", 10_000);
    expect(await runJob()).toBe("ok");
    expect(
      await program.execAsync<string>(`const done = arguments[0]; window.__scheduledRuns.then(() => done("ok"), (e) => done("failed: " + String(e)));`),
    ).toBe("ok");
    expect(bySubject("Slow one")).toHaveLength(1);
    expect(await statusOf(id)).toBe("sent");
  }, 60_000);

  it.each([
    ["badauth-dan@example.org", "failed", "535"],
    ["reject-carl@example.org", "failed", "550"],
    ["tempfail-eve@example.org", "pending", null],
  ])("a send to %s leaves the row %s", async (to, status, code) => {
    const subject = `Refused for ${to}`;
    const id = await schedule({ to, subject });
    expect(await runJob()).toBe("ok");
    expect(await statusOf(id)).toBe(status);
    expect(await runJob()).toBe("ok");
    if (code) {
      const [notice, ...more] = await waitUntil("the notice", async () => noticesAbout(subject), 10_000);
      expect(notice!.body).toContain(`permanent error (${code})`);
      await sleep(1_000);
      expect(more).toEqual([]);
      expect(noticesAbout(subject)).toHaveLength(1);
    } else {
      await sleep(1_000);
      expect(noticesAbout(subject)).toEqual([]);
    }
    if (status === "pending") await sql("sql:execute", "UPDATE scheduled_emails SET status = 'failed' WHERE id = $1", [id]);
  }, 60_000);

  it("a server that accepts and never answers times out, and the row stays pending", async () => {
    const sockets: import("node:net").Socket[] = [];
    const silent = createServer((socket) => void sockets.push(socket));
    await new Promise<void>((resolve) => silent.listen(0, "127.0.0.1", resolve));
    const address = silent.address();
    const silentPort = typeof address === "object" && address ? address.port : 0;
    try {
      const added = await addImapAccount(
        program,
        imapAccount({
          id: "e2e-silent", email: "silent@example.org", displayName: "Silent", imapPort: servers.imapPort, smtpPort: silentPort,
          imapUsername: user,
        }),
      );
      expect(added).toBe("e2e-silent");
      serial += 1;
      const id = `sched-${serial}`;
      await sql(
        "sql:execute",
        "INSERT INTO scheduled_emails (id, account_id, to_addresses, subject, body_html, scheduled_at) VALUES ($1, $2, $3, $4, $5, $6)",
        [id, "e2e-silent", "ann@example.org", "Into the silence", "<p>x</p>", 1_000],
      );
      expect(await runJob()).toBe("ok");
      expect(sockets.length).toBeGreaterThan(0);
      expect(await statusOf(id)).toBe("pending");
      expect(noticesAbout("Into the silence")).toEqual([]);
      await sql("sql:execute", "UPDATE scheduled_emails SET status = 'failed' WHERE id = $1", [id]);
    } finally {
      for (const socket of sockets) socket.destroy();
      silent.close();
    }
  }, 90_000);

  it("a row not yet due stays; a row left sending is failed at the next start and never sent", async () => {
    const later = await schedule({ to: "ann@example.org", subject: "Not yet", at: Math.floor(Date.now() / 1000) + 3_600 });
    const stuck = await schedule({ to: "ann@example.org", subject: "Left sending", status: "sending" });
    expect(await runJob()).toBe("ok");
    expect(await statusOf(later)).toBe("pending");
    await program.close();
    program = await Program.start([], home);
    await waitForHooks(program, MAIL);
    await waitUntil("the stuck row to fail", async () => (await statusOf(stuck)) === "failed", 20_000);
    const [notice] = await waitUntil("the notice of the stuck row", async () => noticesAbout("Left sending"), 10_000);
    expect(notice!.summary).toBe("Scheduled message may not have been sent");
    expect(await runJob()).toBe("ok");
    expect(bySubject("Left sending")).toEqual([]);
    expect(await statusOf(later)).toBe("pending");
  }, 90_000);
});
