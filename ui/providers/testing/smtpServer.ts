// The test SMTP server (tests/servers/smtp, aiosmtpd) for one page test
// file: started in beforeAll on a free port, stopped by its own process id
// in afterAll. When it does not start, every test of the file fails with the
// server's own output.
import { spawn } from 'node:child_process';
import { appendFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { freePort } from './loopbackHttp';

// From the text of the module's address: under jsdom `URL` is the page's, which
// node's fileURLToPath does not take.
const SERVERS = resolve(dirname(fileURLToPath(import.meta.url)), '../../../tests/servers/smtp');

export interface ReceivedMail {
  server: string;
  mail_from: string;
  rcpt_tos: string[];
  // The message as the server received it.
  content: string;
}

export interface SmtpServer {
  port: number;
  // The CA that signed the server's certificate (for "localhost").
  caFile: string;
  // Lets the xoauth2only kind accept this user's token from now on.
  acceptToken(user: string, token: string): void;
  received(): ReceivedMail[];
}

const run = (file: string, args: string[]) =>
  new Promise<{ code: number; output: string }>((resolve) => {
    const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('error', (e) => resolve({ code: 127, output: e.message }));
    child.on('exit', (code) => resolve({ code: code ?? 1, output }));
  });

// `kind`: one of server.py's kinds; plain SMTP unless told.
export function useSmtpServer(kind = 'plain'): () => SmtpServer {
  const dir = mkdtempSync(join(tmpdir(), 'orvalix-pages-smtp-'));
  let server: SmtpServer | null = null;
  let failure: Error | null = null;
  beforeAll(async () => {
    const port = await freePort();
    const started = await run(join(SERVERS, 'start.sh'), [dir, `${kind}=${port}`]);
    if (started.code !== 0) {
      failure = new Error(`the test SMTP server did not start (exit ${started.code}): ${started.output}`);
      return;
    }
    server = {
      port,
      caFile: join(dir, 'ca.pem'),
      acceptToken: (user, token) => appendFileSync(join(dir, 'tokens'), `${user} ${token}\n`),
      received: () => {
        let text = '';
        try {
          text = readFileSync(join(dir, 'received.jsonl'), 'utf8');
        } catch {
          return [];
        }
        return text
          .split('\n')
          .filter((line) => line !== '')
          .map((line) => {
            const entry = JSON.parse(line) as ReceivedMail;
            return { ...entry, content: Buffer.from(entry.content, 'base64').toString('utf8') };
          });
      },
    };
  }, 60_000);
  afterAll(async () => {
    await run(join(SERVERS, 'stop.sh'), [dir]);
    rmSync(dir, { recursive: true, force: true });
  });
  beforeEach(() => {
    if (failure) throw failure;
  });
  return () => {
    if (failure) throw failure;
    if (!server) throw new Error('useSmtpServer: the server is reached only inside tests and hooks');
    return server;
  };
}
