// Vitest global setup: the page tests' server bench, in the main process for
// the whole run. It serves two things over one loopback HTTP server:
// - the test Dovecot of tests/servers/dovecot, started on first request and
//   then shared by every test file of the run; stopped by its own process id
//   at the end;
// - the OAuth introspection endpoint that Dovecot asks about carol's XOAUTH2
//   tokens: it accepts the tokens that the test files' fake token endpoints
//   have announced to it.
// Test files reach it through dovecot.ts; a run that needs no Dovecot never
// starts one.
import { spawn } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { TestProject } from 'vitest/node';
import { closeServer, freePort, listenOnLoopback, readBody, sendJson } from './loopbackHttp';

export interface DovecotStarted {
  ok: true;
  dir: string;
  config: string;
  tls: number;
  starttls: number;
  plain: number;
}

export interface DovecotFailed {
  ok: false;
  error: string;
}

export type DovecotAnswer = DovecotStarted | DovecotFailed;

declare module 'vitest' {
  export interface ProvidedContext {
    orvalixBench: string;
  }
}

const SERVERS = fileURLToPath(new URL('../../../tests/servers', import.meta.url));

// The script's output goes to a file, not a pipe: the daemon it starts
// inherits its descriptors and would hold a pipe open for the whole run.
function run(file: string, args: string[], outputFile: string): Promise<{ code: number; output: string }> {
  return new Promise((done) => {
    const out = openSync(outputFile, 'a');
    const child = spawn(file, args, { stdio: ['ignore', out, out] });
    const finish = (code: number) => {
      closeSync(out);
      let output = '';
      try {
        output = readFileSync(outputFile, 'utf8').trim();
      } catch {
        // nothing written
      }
      done({ code, output });
    };
    child.on('error', (e) => {
      writeFileSync(outputFile, `${e.message}\n`, { flag: 'a' });
      finish(127);
    });
    child.on('exit', (code, signal) => finish(code ?? (signal ? 128 : 1)));
  });
}

const readLog = (dir: string): string => {
  try {
    return readFileSync(join(dir, 'dovecot.log'), 'utf8').trim();
  } catch {
    return '(no dovecot.log)';
  }
};

export class Bench {
  private dovecot: Promise<DovecotAnswer> | null = null;
  private dovecotDir: string | null = null;
  // token -> claimant -> user name. Every test file's fake token endpoint
  // names its tokens "tok-1", "tok-2", ... and the files run side by side, so
  // a file forgetting its tokens withdraws only its own claim: another file
  // may be signing in with the same name at that moment.
  private readonly tokens = new Map<string, Map<string, string>>();
  private readonly server = createServer((req, res) => {
    this.route(req, res).catch((e: unknown) => sendJson(res, 500, { error: String(e) }));
  });
  url = '';

  async listen(): Promise<void> {
    this.url = await listenOnLoopback(this.server);
  }

  private async route(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', this.url);
    if (req.method === 'GET' && url.pathname === '/introspect') {
      const claims = this.tokens.get(url.searchParams.get('token') ?? '');
      const user = claims ? [...claims.values()].at(-1) : undefined;
      sendJson(res, 200, user ? { active: true, username: user } : { active: false });
    } else if (req.method === 'POST' && url.pathname === '/introspect/accept') {
      const { token, user, claimant } = JSON.parse(await readBody(req)) as { token: string; user: string; claimant: string };
      const claims = this.tokens.get(token) ?? new Map<string, string>();
      claims.set(claimant, user);
      this.tokens.set(token, claims);
      sendJson(res, 200, {});
    } else if (req.method === 'POST' && url.pathname === '/introspect/forget') {
      const { tokens, claimant } = JSON.parse(await readBody(req)) as { tokens: string[]; claimant: string };
      for (const token of tokens) {
        const claims = this.tokens.get(token);
        claims?.delete(claimant);
        if (claims?.size === 0) this.tokens.delete(token);
      }
      sendJson(res, 200, {});
    } else if (req.method === 'POST' && url.pathname === '/dovecot') {
      this.dovecot ??= this.startDovecot();
      sendJson(res, 200, await this.dovecot);
    } else {
      sendJson(res, 404, { error: `no such bench route: ${req.method} ${url.pathname}` });
    }
  }

  // The ports are the bench's own choice; a test of the bench may name them.
  async startDovecot(ports?: [number, number, number]): Promise<DovecotAnswer> {
    const dir = mkdtempSync(join(tmpdir(), 'orvalix-pages-dovecot-'));
    this.dovecotDir = dir;
    const [tls, starttls, plain] = ports ?? [await freePort(), await freePort(), await freePort()];
    const started = await run(join(SERVERS, 'dovecot/start.sh'), [
      dir,
      String(tls),
      String(starttls),
      String(plain),
      `${this.url}/introspect?token=`,
    ], join(dir, 'start.out'));
    if (started.code !== 0) {
      return {
        ok: false,
        error: `the test Dovecot did not start (exit ${started.code}): ${started.output}\n--- dovecot.log ---\n${readLog(dir)}`,
      };
    }
    return { ok: true, dir, config: join(dir, 'dovecot.conf'), tls, starttls, plain };
  }

  async stop(): Promise<void> {
    if (this.dovecotDir) {
      await run(join(SERVERS, 'dovecot/stop.sh'), [this.dovecotDir], join(this.dovecotDir, 'stop.out'));
      rmSync(this.dovecotDir, { recursive: true, force: true });
    }
    await closeServer(this.server);
  }
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const bench = new Bench();
  await bench.listen();
  project.provide('orvalixBench', bench.url);
  return () => bench.stop();
}
