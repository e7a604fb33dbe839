// The run's test Dovecot as a test file sees it (see benchSetup.ts). A file
// that calls useDovecot() gets the server in its beforeAll; when Dovecot does
// not start, every test of the file fails with Dovecot's own log.
//
// Users: alice (password "secret") and bob (XOAUTH2 with "ya29.test-token")
// have the folders of tests/servers/dovecot/start.sh and three messages in
// INBOX; carol signs in with XOAUTH2 tokens the introspection endpoint has
// been told of (acceptToken); freshUser() names an empty mailbox of the
// file's own, password "secret".
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { connect } from 'node:net';
import { beforeAll, beforeEach, inject } from 'vitest';
import type { ImapConfig } from '../../shell/commands';
import type { DovecotAnswer, DovecotStarted } from './benchSetup';

export const HOST = '127.0.0.1';
export const PAGE_USER_PASSWORD = 'secret';

export type Security = ImapConfig['security'];

export interface AppendOptions {
  flags?: string[];
  internalDate?: Date;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n: number) => String(n).padStart(2, '0');

// IMAP's date-time, in UTC.
export function imapInternalDate(date: Date): string {
  return (
    `${two(date.getUTCDate())}-${MONTHS[date.getUTCMonth()]}-${date.getUTCFullYear()} ` +
    `${two(date.getUTCHours())}:${two(date.getUTCMinutes())}:${two(date.getUTCSeconds())} +0000`
  );
}

// An IMAP quoted string; the name is sent as given (modified UTF-7 already
// applied by the caller for non-ASCII names).
const quoted = (text: string) => `"${text.replace(/[\\"]/g, (c) => `\\${c}`)}"`;

export function benchUrl(): string {
  const url = inject('orvalixBench');
  if (!url) throw new Error('the page test bench is not running: vitest.config.ts must name benchSetup.ts as globalSetup');
  return url;
}

// This test file's name for its claims on tokens: each file loads this module
// afresh, and the bench keeps a token accepted while any file still claims it.
const CLAIMANT = randomBytes(8).toString('hex');

// Tells the introspection endpoint that `token` is a good token of `user`.
export async function acceptToken(token: string, user = 'carol'): Promise<void> {
  const answer = await fetch(`${benchUrl()}/introspect/accept`, {
    method: 'POST',
    body: JSON.stringify({ token, user, claimant: CLAIMANT }),
  });
  if (!answer.ok) throw new Error(`the bench refused the token: ${answer.status} ${await answer.text()}`);
}

// Withdraws this file's claim on these tokens: the introspection endpoint
// refuses them again unless another file has announced the same names.
export async function forgetTokens(tokens: string[]): Promise<void> {
  if (tokens.length === 0) return;
  const answer = await fetch(`${benchUrl()}/introspect/forget`, {
    method: 'POST',
    body: JSON.stringify({ tokens, claimant: CLAIMANT }),
  });
  if (!answer.ok) throw new Error(`the bench did not forget the tokens: ${answer.status} ${await answer.text()}`);
}

export class Dovecot {
  constructor(private readonly server: DovecotStarted) {}

  get dir(): string {
    return this.server.dir;
  }

  port(security: Security = 'none'): number {
    return security === 'tls' ? this.server.tls : security === 'starttls' ? this.server.starttls : this.server.plain;
  }

  // Plain TCP on loopback unless told: the page tests are about what is sent,
  // the native suites cover TLS.
  imapConfig(username: string, password: string, overrides: Partial<ImapConfig> = {}): ImapConfig {
    const security = overrides.security ?? 'none';
    return {
      host: HOST,
      port: this.port(security),
      security,
      username,
      password,
      auth_method: 'password',
      accept_invalid_certs: true,
      ...overrides,
    };
  }

  // A mailbox no other test file touches.
  freshUser(label: string): string {
    return `page-${label}-${randomBytes(4).toString('hex')}`;
  }

  doveadm(args: string[], input?: string): Promise<string> {
    return new Promise((resolve, reject) => {
      // Dates in doveadm's answers in UTC, whatever the machine's zone.
      const env = { ...process.env, TZ: 'UTC' };
      const child = execFile('doveadm', ['-c', this.server.config, ...args], { env }, (error, stdout, stderr) => {
        if (error) reject(new Error(`doveadm ${args.join(' ')} failed: ${stderr || error.message}`));
        else resolve(stdout);
      });
      // A command that reads no input may exit before it is written: the
      // broken pipe is then no fault of the command, whose own outcome above
      // is what counts.
      child.stdin?.on('error', (reason: NodeJS.ErrnoException) => {
        if (reason.code !== 'EPIPE') reject(reason);
      });
      child.stdin?.end(input ?? '');
    });
  }

  async createFolders(user: string, names: string[]): Promise<void> {
    await this.doveadm(['mailbox', 'create', '-u', user, ...names]);
  }

  // Stores a message as delivered now, with no flags.
  async save(user: string, folder: string, raw: string): Promise<void> {
    await this.doveadm(['save', '-u', user, '-m', folder], crlf(raw));
  }

  // APPEND over IMAP, for messages with flags or a received date of their own.
  async append(user: string, folder: string, raw: string, options: AppendOptions = {}): Promise<void> {
    const body = Buffer.from(crlf(raw), 'utf8');
    const date = options.internalDate ? ` "${imapInternalDate(options.internalDate)}"` : '';
    await imapScript(this.port('none'), [
      `a1 LOGIN ${quoted(user)} ${quoted(PAGE_USER_PASSWORD)}`,
      Buffer.concat([
        Buffer.from(`a2 APPEND ${quoted(folder)} (${(options.flags ?? []).join(' ')})${date} {${body.length}+}\r\n`),
        body,
      ]),
      'a3 LOGOUT',
    ]);
  }
}

const crlf = (text: string) => text.replace(/\r?\n/g, '\r\n');

// Sends each command (tagged a1, a2, ...) after the previous one's tagged
// answer; any answer but OK fails with the server's line.
function imapScript(port: number, commands: (string | Buffer)[]): Promise<void> {
  return new Promise((resolve, reject) => {
    const socket = connect(port, HOST);
    let buffer = '';
    let next = 0;
    const send = () => {
      const command = commands[next++];
      socket.write(Buffer.concat([Buffer.isBuffer(command) ? command : Buffer.from(command), Buffer.from('\r\n')]));
    };
    socket.on('error', reject);
    socket.on('close', () => reject(new Error(`the IMAP server closed the connection after ${next} command(s)`)));
    socket.on('data', (chunk: Buffer) => {
      buffer += chunk.toString('utf8');
      let end: number;
      while ((end = buffer.indexOf('\r\n')) >= 0) {
        const line = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        if (next === 0 && line.startsWith('* OK')) {
          send();
          continue;
        }
        const tag = `a${next} `;
        if (!line.startsWith(tag)) continue;
        if (!line.startsWith(`${tag}OK`)) {
          socket.destroy();
          reject(new Error(`IMAP refused: ${line}`));
          return;
        }
        if (next === commands.length) {
          socket.removeAllListeners('close');
          socket.end();
          resolve();
          return;
        }
        send();
      }
    });
  });
}

// Starts (or joins) the run's Dovecot before the file's tests. When it does
// not start, each test of the file fails with Dovecot's log (a failing
// beforeAll would only mark them skipped), and so does every use of the
// server, also in the file's own hooks.
export function useDovecot(): () => Dovecot {
  let dovecot: Dovecot | null = null;
  let failure: Error | null = null;
  beforeAll(async () => {
    try {
      const answer = (await (await fetch(`${benchUrl()}/dovecot`, { method: 'POST' })).json()) as DovecotAnswer;
      if (answer.ok) dovecot = new Dovecot(answer);
      else failure = new Error(answer.error);
    } catch (e) {
      failure = e instanceof Error ? e : new Error(String(e));
    }
  }, 120_000);
  beforeEach(() => {
    if (failure) throw failure;
  });
  return () => {
    if (failure) throw failure;
    if (!dovecot) throw new Error('useDovecot: the server is reached only inside tests and hooks');
    return dovecot;
  };
}
