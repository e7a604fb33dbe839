// The mail an end-to-end suite gives the real program: the servers it runs
// against (a Dovecot of its own and, when it sends, the test SMTP server) with
// the steps that add an IMAP account on them, or rows stored straight into the
// program's database with a local server that counts what the page fetches.
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import type { Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, beforeAll, beforeEach, expect } from "vitest";

import { type Program, freePort, runScript, waitUntil } from "./harness";

const exec = promisify(execFile);
const SERVERS = join(__dirname, "..", "servers");
export const HOOKS = "__orvalixTestHooks";
export const MAIL = "__orvalixMailTestHooks";

export { runScript };

export interface MailServers {
  /** Dovecot's folder: its configuration and its users' mail. */
  readonly dovecotDir: string;
  /** The SMTP server's folder (received.jsonl); empty without one. */
  readonly smtpDir: string;
  readonly imapPort: number;
  /** 0 without an SMTP server. */
  readonly smtpPort: number;
  /** doveadm on this Dovecot, in UTC; its standard output. */
  doveadm(...args: string[]): Promise<string>;
  /** Delivers one raw message into `folder` of `user`. */
  save(user: string, folder: string, raw: string): Promise<void>;
  /** Starts the SMTP server again on its port, after `stopSmtp`. */
  startSmtp(): Promise<void>;
  /** Stops the SMTP server: a server that is down. */
  stopSmtp(): Promise<void>;
  /** Why the servers did not start (each test then fails with it), or null. */
  readonly failed: Error | null;
}

export interface MailServerOptions {
  /** Part of the temporary folders' names. */
  name: string;
  /** Starts the test SMTP server too (plain, no TLS). */
  smtp?: boolean;
  /** Runs once the servers are up (mailboxes, messages, fakes of its own); a failure counts as the servers'. */
  setUp?: (servers: MailServers) => Promise<void>;
  /** Ends what `setUp` started, before the servers stop. */
  tearDown?: () => Promise<void> | void;
  /** The time limit of the start and `setUp` together. */
  timeout?: number;
}

/**
 * Starts the suite's servers before its tests and stops them after. A server
 * that does not start fails every test with its own output; no test skips.
 */
export function useMailServers(options: MailServerOptions): MailServers {
  // Not under the run's own folder: that one is private to us, and Dovecot's
  // users must reach their mail.
  const dovecotDir = mkdtempSync(join(tmpdir(), `orvalix-e2e-${options.name}-dovecot-`));
  const smtpDir = options.smtp ? mkdtempSync(join(tmpdir(), `orvalix-e2e-${options.name}-smtp-`)) : "";
  let imapPort = 0;
  let smtpPort = 0;
  const config = join(dovecotDir, "dovecot.conf");
  let failed: Error | null = null;
  const servers: MailServers = {
    dovecotDir,
    smtpDir,
    get imapPort() {
      return imapPort;
    },
    get smtpPort() {
      return smtpPort;
    },
    doveadm: async (...args) => (await exec("doveadm", ["-c", config, ...args], { env: { ...process.env, TZ: "UTC" } })).stdout,
    save: async (user, folder, raw) => {
      const child = spawn("doveadm", ["-c", config, "save", "-u", user, "-m", folder]);
      const done = new Promise<void>((resolve, reject) =>
        child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`doveadm save exited ${code}`)))),
      );
      child.stdin.end(raw);
      await done;
    },
    startSmtp: () => runScript(join(SERVERS, "smtp/start.sh"), [smtpDir, `plain=${smtpPort}`]),
    stopSmtp: () => runScript(join(SERVERS, "smtp/stop.sh"), [smtpDir]),
    get failed() {
      return failed;
    },
  };
  beforeAll(async () => {
    try {
      imapPort = await freePort();
      if (options.smtp) smtpPort = await freePort();
      await runScript(join(SERVERS, "dovecot/start.sh"), [
        dovecotDir,
        String(await freePort()),
        String(await freePort()),
        String(imapPort),
        "http://127.0.0.1:9/introspect?token=",
      ]);
      if (options.smtp) await servers.startSmtp();
      await options.setUp?.(servers);
    } catch (error) {
      failed = error instanceof Error ? error : new Error(String(error));
    }
  }, options.timeout);
  beforeEach(() => {
    if (failed) throw failed;
  });
  afterAll(async () => {
    await options.tearDown?.();
    if (options.smtp) await servers.stopSmtp().catch(() => undefined);
    await runScript(join(SERVERS, "dovecot/stop.sh"), [dovecotDir]).catch(() => undefined);
    rmSync(dovecotDir, { recursive: true, force: true });
    if (options.smtp) rmSync(smtpDir, { recursive: true, force: true });
  });
  return servers;
}

export interface ImapAccount {
  id: string;
  email: string;
  displayName: string;
  avatarUrl: string | null;
  imapHost: string;
  imapPort: number;
  imapSecurity: string;
  smtpHost: string;
  smtpPort: number;
  smtpSecurity: string;
  imapUsername: string;
  authMethod: string;
  password: string;
  acceptInvalidCerts: boolean;
}

/** A password account on the local servers, without TLS. */
export const imapAccount = (fields: Pick<ImapAccount, "id" | "email" | "imapPort" | "smtpPort" | "imapUsername"> & Partial<ImapAccount>): ImapAccount => ({
  displayName: "E2E",
  avatarUrl: null,
  imapHost: "127.0.0.1",
  imapSecurity: "none",
  smtpHost: "127.0.0.1",
  smtpSecurity: "none",
  authMethod: "password",
  password: "secret",
  acceptInvalidCerts: false,
  ...fields,
});

/** Waits for the page to install the named test hooks (window properties). */
export const waitForHooks = (program: Program, ...names: string[]): Promise<boolean> =>
  waitUntil("the test hooks", () => program.exec<boolean>("return [...arguments].every((name) => !!window[name])", ...names));

/**
 * Adds the account through the page's test hooks, once they are there; the
 * account's id, or "failed: " and why.
 */
export async function addImapAccount(program: Program, account: ImapAccount): Promise<string> {
  await waitForHooks(program, HOOKS);
  return program.execAsync<string>(
    `const [hooks, account, done] = arguments;
     window[hooks].addImapAccount(account).then(done, (e) => done("failed: " + String(e)));`,
    HOOKS,
    account,
  );
}

// ---- mail stored straight into the program's database ----------------------

/** Runs one statement on the program's store; a failure fails the test. */
export async function storeSql(program: Program, query: string, values: unknown[] = []): Promise<void> {
  const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
  expect(db.ok, db.error).toBe(true);
  const done = await program.invoke("sql:execute", { db: db.value, query, values });
  expect(done.ok, done.error).toBe(true);
}

/** Rows of a read from the program's own store. */
export async function storeRows<T = Record<string, unknown>>(program: Program, query: string, values: unknown[] = []): Promise<T[]> {
  const db = await program.invoke("sql:load", { db: "sqlite:tamsel.db" });
  expect(db.ok, db.error).toBe(true);
  const answer = await program.invoke("sql:select", { db: db.value, query, values });
  expect(answer.ok, answer.error).toBe(true);
  // The bridge answers column names once and each row as a list.
  const { columns, rows } = answer.value as { columns: string[]; rows: unknown[][] };
  return rows.map((row) => Object.fromEntries(columns.map((c, i) => [c, row[i]])) as T);
}

/** Listens on a free local port; the server's origin ("http://127.0.0.1:PORT"). */
export async function listenLocally(server: Server): Promise<string> {
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve());
  });
  const address = server.address();
  if (typeof address !== "object" || !address) throw new Error("the counting server has no port");
  return `http://127.0.0.1:${address.port}`;
}

/** Closes a server `listenLocally` started, if there is one. */
export const closeServer = (server: Server | undefined): Promise<void> =>
  new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve()));

/**
 * Calls `name` on the page's test hooks under `holder`; its answer, or an
 * error "NAME failed: WHY" when the call throws or rejects.
 */
export async function callHook<T>(program: Program, holder: string, name: string, ...args: unknown[]): Promise<T> {
  const answer = await program.execAsync<{ ok: boolean; value?: T; error?: string }>(
    `const [hooks, name, args, done] = arguments;
     Promise.resolve().then(() => window[hooks][name](...args)).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (e) => done({ ok: false, error: String(e && e.message !== undefined ? e.message : e) }));`,
    holder,
    name,
    args,
  );
  if (!answer.ok) throw new Error(`${name} failed: ${answer.error}`);
  return answer.value as T;
}

/**
 * Fires the window's own "offline" or "online" event, as the engine does when
 * the network goes or comes back: the page's connectivity listener does the
 * rest (on "online" it replays the queue and synchronises).
 */
export const setConnectivity = (program: Program, online: boolean): Promise<unknown> =>
  program.exec("window.dispatchEvent(new Event(arguments[0] ? 'online' : 'offline'));", online);

/** A message the test SMTP server took, as it records it (content in base64). */
export interface ReceivedMail {
  rcpt_tos: string[];
  mail_from: string;
  content: string;
}

/** Every message the test SMTP server writing into `smtpDir` has taken, oldest first. */
export function receivedMail(smtpDir: string): ReceivedMail[] {
  let text = "";
  try {
    text = readFileSync(join(smtpDir, "received.jsonl"), "utf8");
  } catch {
    return [];
  }
  return text
    .split("\n")
    .filter((l) => l !== "")
    .map((l) => JSON.parse(l) as ReceivedMail);
}
