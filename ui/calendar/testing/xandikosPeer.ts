// The tests' own Xandikos (tests/servers/xandikos) for one test file, and a
// test host whose HTTP reaches it. Node only. It starts in beforeAll; when
// it does not start, every test of the file fails with its output.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { setTransport } from '../../shell/invoke';
import { Testhost } from '../../shell/testhost';
import { freePort } from '../../providers/testing/loopbackHttp';

const XANDIKOS = resolve(dirname(fileURLToPath(import.meta.url)), '../../../tests/servers/xandikos');

const run = (file: string, args: string[]) =>
  new Promise<{ code: number; output: string }>((done) => {
    const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('error', (e) => done({ code: 127, output: e.message }));
    child.on('exit', (code) => done({ code: code ?? 1, output }));
  });

export interface XandikosPeer {
  // http://127.0.0.1:{port}/
  url: string;
  // The calendar the server makes at its first start.
  calendarUrl: string;
}

export function useXandikos(): () => XandikosPeer {
  const dir = mkdtempSync(join(tmpdir(), 'orvalix-xandikos-'));
  let peer: XandikosPeer | null = null;
  let failure: Error | null = null;
  let host: Testhost | null = null;
  let restore: (() => void) | null = null;

  beforeAll(async () => {
    try {
      const port = await freePort();
      const started = await run(join(XANDIKOS, 'start.sh'), [join(dir, 'server'), String(port)]);
      if (started.code !== 0) throw new Error(`the tests' Xandikos did not start (exit ${started.code}): ${started.output}`);
      host = new Testhost({ env: { ...process.env, XDG_DATA_HOME: join(dir, 'data') } });
      restore = setTransport(host);
      const url = `http://127.0.0.1:${port}/`;
      peer = { url, calendarUrl: `${url}user/calendars/calendar/` };
    } catch (e) {
      failure = e instanceof Error ? e : new Error(String(e));
    }
  }, 60_000);
  afterAll(async () => {
    restore?.();
    await host?.close();
    await run(join(XANDIKOS, 'stop.sh'), [join(dir, 'server')]);
    rmSync(dir, { recursive: true, force: true });
  });
  beforeEach(() => {
    if (failure) throw failure;
  });
  return () => {
    if (failure) throw failure;
    if (!peer) throw new Error('useXandikos: the server is reached only inside tests and hooks');
    return peer;
  };
}
