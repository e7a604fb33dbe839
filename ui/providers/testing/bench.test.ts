// The bench itself: a Dovecot that cannot start is reported with its log, so
// the files that need it fail instead of passing without a server, and the
// bench leaves no server behind.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { Bench } from './benchSetup';
import { freePort } from './loopbackHttp';

const alive = (pid: number) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

describe('the server bench', () => {
  it('a Dovecot whose port is taken is reported with its log, and nothing is left running', async () => {
    const taken = createServer();
    await new Promise<void>((done) => taken.listen(0, '127.0.0.1', () => done()));
    const port = (taken.address() as { port: number }).port;
    const bench = new Bench();
    await bench.listen();
    try {
      const answer = await bench.startDovecot([await freePort(), await freePort(), port]);
      expect(answer.ok).toBe(false);
      if (answer.ok) return;
      expect(answer.error).toMatch(/^the test Dovecot did not start \(exit \d+\)/);
      expect(answer.error).toContain('--- dovecot.log ---');
      expect(answer.error).toMatch(new RegExp(`127\\.0\\.0\\.1.*${port}|Address already in use`));
    } finally {
      await bench.stop();
      await new Promise<void>((done) => taken.close(() => done()));
    }
  }, 60_000);

  it('stops the Dovecot it started by its process id and removes its folder', async () => {
    const bench = new Bench();
    await bench.listen();
    let dir = '';
    let pid = 0;
    try {
      const answer = await bench.startDovecot();
      expect(answer).toMatchObject({ ok: true });
      if (!answer.ok) return;
      dir = answer.dir;
      pid = Number(readFileSync(join(dir, 'run/master.pid'), 'utf8'));
      expect(alive(pid)).toBe(true);
    } finally {
      await bench.stop();
    }
    expect(alive(pid)).toBe(false);
    expect(existsSync(dir)).toBe(false);
  }, 60_000);

  it('a token two files announced stays accepted until both have forgotten it', async () => {
    const bench = new Bench();
    await bench.listen();
    const post = async (route: string, body: unknown) => {
      const answer = await fetch(`${bench.url}/introspect/${route}`, { method: 'POST', body: JSON.stringify(body) });
      expect(answer.status).toBe(200);
    };
    const introspect = async (token: string) => (await fetch(`${bench.url}/introspect?token=${token}`)).json();
    try {
      await post('accept', { token: 'tok-2', user: 'carol', claimant: 'file-a' });
      await post('accept', { token: 'tok-2', user: 'carol', claimant: 'file-b' });
      // file-b's test ends while file-a is still signing in with its tok-2.
      await post('forget', { tokens: ['tok-1', 'tok-2'], claimant: 'file-b' });
      expect(await introspect('tok-2')).toEqual({ active: true, username: 'carol' });
      await post('forget', { tokens: ['tok-2'], claimant: 'file-a' });
      expect(await introspect('tok-2')).toEqual({ active: false });
    } finally {
      await bench.stop();
    }
  });
});
