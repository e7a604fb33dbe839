// The real program killed while a full backup started from its backup page
// runs: started again on the same HOME, the job reads "interrupted" and
// neither the archive nor the unfinished file it was writing is left in the
// backup folder.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { type Server, type Socket, connect, createServer } from "node:net";
import { join } from "node:path";

import { afterAll, describe, expect, it } from "vitest";

import { Program, freshHome, waitUntil } from "./harness";
import { HOOKS, addImapAccount, imapAccount, useMailServers, waitForHooks } from "./mailSession";

const who = `page-e2e-backup-${randomBytes(4).toString("hex")}`;
const COUNT = 700;

const servers = useMailServers({
  name: "backup-kill",
  setUp: async (s) => {
    // Written straight into the Maildir: hundreds of deliveries one by one
    // would take most of the test's time.
    await s.doveadm("mailbox", "status", "-u", who, "messages", "INBOX");
    const inbox = join(s.dovecotDir, "mail", who, "new");
    mkdirSync(inbox, { recursive: true });
    const body = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n".repeat(60);
    for (let i = 0; i < COUNT; i++) {
      // An hour apart, ending ten days ago: well inside the first pass's
      // period whenever the suite runs (fixed dates fell out of it a year on).
      const date = new Date(Date.now() - (10 * 24 + COUNT - i) * 3_600_000).toUTCString().replace("GMT", "+0000");
      writeFileSync(
        join(inbox, `${1_700_000_000 + i}.M${i}P1.e2e`),
        `From: Ann <ann@example.org>\r\nTo: ${who}@example.org\r\nSubject: Note ${i}\r\nMessage-ID: <note-${i}@example.org>\r\nDate: ${date}\r\n\r\n${body}`,
      );
    }
    execFileSync("chown", ["-R", "dovecot:dovecot", join(s.dovecotDir, "mail", who)]);
    await s.doveadm("mailbox", "status", "-u", who, "messages", "INBOX");
  },
});

// Between the program and Dovecot: holding stops what the server sends, so a
// backup waits in the middle of a batch for as long as the test wants.
class HoldingProxy {
  private server: Server | null = null;
  private readonly pairs = new Set<[Socket, Socket]>();
  private held = false;
  port = 0;

  async start(target: number): Promise<void> {
    this.server = createServer((client) => {
      const upstream = connect(target, "127.0.0.1");
      const pair: [Socket, Socket] = [client, upstream];
      this.pairs.add(pair);
      client.pipe(upstream);
      upstream.pipe(client);
      if (this.held) upstream.pause();
      const end = () => {
        client.destroy();
        upstream.destroy();
        this.pairs.delete(pair);
      };
      client.on("error", end).on("close", end);
      upstream.on("error", end).on("close", end);
    });
    await new Promise<void>((resolve) => this.server!.listen(0, "127.0.0.1", resolve));
    this.port = (this.server.address() as { port: number }).port;
  }

  hold(): void {
    this.held = true;
    for (const [, upstream] of this.pairs) {
      upstream.unpipe();
      upstream.pause();
    }
  }

  release(): void {
    this.held = false;
    for (const [client, upstream] of this.pairs) {
      upstream.pipe(client);
      upstream.resume();
    }
  }

  async stop(): Promise<void> {
    for (const [client, upstream] of this.pairs) {
      client.destroy();
      upstream.destroy();
    }
    await new Promise<void>((resolve) => (this.server ? this.server.close(() => resolve()) : resolve()));
  }
}

interface Job {
  id: string;
  status: string;
  processed_messages: number;
  archive_file_path: string | null;
  error_message: string | null;
}

async function startProgram(env: NodeJS.ProcessEnv): Promise<Program> {
  const program = await Program.start([], env);
  await waitForHooks(program, HOOKS);
  return program;
}

async function sql<T>(program: Program, query: string, values: unknown[] = []): Promise<T[]> {
  const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
  const rows = await program.invoke("sql:select", { db: db.value, query, values });
  expect(rows.ok, rows.error).toBe(true);
  const { columns, rows: data } = rows.value as { columns: string[]; rows: unknown[][] };
  return data.map((v) => Object.fromEntries(columns.map((c, i) => [c, v[i]])) as T);
}

const jobs = (program: Program) =>
  sql<Job>(program, "SELECT id, status, processed_messages, archive_file_path, error_message FROM backup_jobs");

const text = (program: Program, selector: string) =>
  program.exec<string>("return document.querySelector(arguments[0])?.textContent ?? ''", selector);

describe("a full backup killed mid-way", () => {
  const home = freshHome();
  const documents = join(home.HOME!, "Documents");
  const env = { ...home, XDG_DOCUMENTS_DIR: documents };
  const folder = join(documents, "TamselBackups");
  const proxy = new HoldingProxy();
  let program: Program | undefined;

  afterAll(async () => {
    await program?.close();
    await proxy.stop();
  });

  it("is interrupted at the next start, and no archive is left", async () => {
    mkdirSync(documents, { recursive: true });
    await proxy.start(servers.imapPort);
    program = await startProgram(env);
    const account = imapAccount({ id: "e2e-bk", email: "backup.user@example.org", imapPort: proxy.port, smtpPort: 1, imapUsername: who });
    expect(await addImapAccount(program, account)).toBe("e2e-bk");
    await waitUntil(
      "the first pass to store every message",
      async () => (await sql<{ n: number }>(program!, "SELECT COUNT(*) AS n FROM messages WHERE account_id = 'e2e-bk'"))[0]?.n === COUNT,
      90_000,
    );

    await program.exec("location.hash = '#/backup'");
    await program.waitForSelector('[data-page="BackupDashboard"] [data-role="start-backup"]');
    await waitUntil("the account in the list", async () => (await text(program!, 'select[name="account"]')).includes("backup.user@example.org"));
    // Chosen as a user chooses: a click on the option.
    await program.click('select[name="strategy"] option[value="full"]');
    await waitUntil("the full backup button", async () => (await text(program!, '[data-role="start-backup"]')) === "Create Full Backup");
    await program.click('[data-role="start-backup"]');
    // The first batch is in the unfinished archive; the next one never arrives.
    const [running] = await waitUntil("the first batch", async () => {
      const rows = await jobs(program!);
      return rows.length === 1 && rows[0].processed_messages > 0 ? rows : undefined;
    }, 60_000);
    proxy.hold();
    const [still] = await jobs(program);
    expect(still).toMatchObject({ id: running.id, status: "running" });
    expect(still.processed_messages).toBeLessThan(COUNT);
    expect(still.archive_file_path!.startsWith(`${folder}/tamsel_backup_backup_user_example_org_`)).toBe(true);
    expect(readdirSync(folder).filter((n) => n.endsWith(".part"))).toHaveLength(1);

    // SIGKILL, then the same HOME again.
    await program.close();
    program = undefined;
    proxy.release();
    program = await startProgram(env);
    const [after] = await waitUntil(
      "the job to be settled",
      async () => {
        const rows = await jobs(program!);
        return rows.length === 1 && rows[0].status !== "running" ? rows : undefined;
      },
      30_000,
    );
    expect(after).toMatchObject({ id: running.id, status: "interrupted", error_message: "Interrupted: the program closed during the backup" });
    await waitUntil("the unfinished file to go", async () => readdirSync(folder).length === 0, 10_000).catch(() => undefined);
    expect(readdirSync(folder)).toEqual([]);
    // Room for every wait above at its own limit plus two starts, so a slow
    // machine fails at the wait that stalled, by name.
  }, 360_000);
});
