// The mail servers an end-to-end suite runs against (a Dovecot of its own and,
// when it sends, the test SMTP server) and the steps that give the real
// program an IMAP account on them.
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, beforeAll, beforeEach } from "vitest";

import { type Program, freePort, waitUntil } from "./harness";

const exec = promisify(execFile);
const SERVERS = join(__dirname, "..", "servers");
export const HOOKS = "__orvalixTestHooks";
export const MAIL = "__orvalixMailTestHooks";

/** Runs a server script; a failure carries the script's own output. */
export async function runScript(file: string, args: string[]): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const child = spawn(file, args, { stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`${file} failed (exit ${code}): ${output}`))));
  });
}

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
  };

  let failed: Error | null = null;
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
      if (options.smtp) await runScript(join(SERVERS, "smtp/start.sh"), [smtpDir, `plain=${smtpPort}`]);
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
    if (options.smtp) await runScript(join(SERVERS, "smtp/stop.sh"), [smtpDir]).catch(() => undefined);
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
