// The lifetime of a server that a page-test file talks to through a test
// host: started in beforeAll, stopped in afterAll, and when it does not start
// every test of the file fails with why. Node only.
import { spawn } from 'node:child_process';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { setTransport } from '../../shell/invoke';
import { Testhost } from '../../shell/testhost';

/** Runs a server script to its end: its exit code (127 when it could not run) and its output. */
export const runScript = (file: string, args: string[]) =>
  new Promise<{ code: number; output: string }>((done) => {
    const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    child.on('error', (e) => done({ code: 127, output: e.message }));
    child.on('exit', (code) => done({ code: code ?? 1, output }));
  });

export interface PeerLifetime<T> {
  /** Starts the peer; `connect` starts the test host with `env` and sends the page's calls to it. */
  start(connect: (env: NodeJS.ProcessEnv) => void): Promise<T>;
  /** Stops what `start` began, after the test host is gone. */
  stop(): Promise<void>;
  /** The error of a reach for the peer outside tests and hooks. */
  outsideTests: string;
}

/** Registers the file's hooks; the accessor answers the started peer. */
export function usePeer<T>(lifetime: PeerLifetime<T>): () => T {
  let peer: T | null = null;
  let failure: Error | null = null;
  let host: Testhost | null = null;
  let restore: (() => void) | null = null;
  const connect = (env: NodeJS.ProcessEnv) => {
    host = new Testhost({ env });
    restore = setTransport(host);
  };

  beforeAll(async () => {
    try {
      peer = await lifetime.start(connect);
    } catch (e) {
      failure = e instanceof Error ? e : new Error(String(e));
    }
  }, 60_000);
  afterAll(async () => {
    restore?.();
    await host?.close();
    await lifetime.stop();
  });
  beforeEach(() => {
    if (failure) throw failure;
  });
  return () => {
    if (failure) throw failure;
    if (!peer) throw new Error(lifetime.outsideTests);
    return peer;
  };
}
