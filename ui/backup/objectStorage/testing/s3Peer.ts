// Test fixture: the tests' object store (tests/servers/s3) as a child process
// with its state in a throw-away folder, stopped by its process id. A peer
// that does not start fails the test file; nothing is skipped. Node only.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, URL as NodeURL } from 'node:url';

const SERVER = fileURLToPath(new NodeURL('../../../../tests/servers/s3/server.mjs', import.meta.url));
const START_LIMIT_MS = 15_000;

export interface PeerFault {
  method: string;
  pathPrefix: string;
  status: number;
  body?: string;
  times?: number;
}

export interface S3Peer {
  endpoint: string;
  accessKeyId: string;
  secretAccessKey: string;
  dir: string;
  fault(f: PeerFault): Promise<void>;
  reset(): Promise<void>;
  log(): Promise<{ method: string; url: string }[]>;
  stop(): Promise<void>;
}

export async function startS3Peer(buckets: string[], keys = { accessKeyId: 'AKIAPEERTEST', secretAccessKey: 'peer/secret+KEY' }): Promise<S3Peer> {
  const dir = mkdtempSync(join(tmpdir(), 'orvalix-s3-'));
  const child = spawn(process.execPath, [SERVER, dir, keys.accessKeyId, keys.secretAccessKey, ...buckets], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (t: string) => (stderr += t));
  const { port, pid } = await new Promise<{ port: number; pid: number }>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the object-store peer did not start within ${START_LIMIT_MS} ms: ${stderr}`));
    }, START_LIMIT_MS);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the object-store peer exited with ${code}: ${stderr}`));
    });
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve(JSON.parse(line) as { port: number; pid: number });
    });
  });
  const endpoint = `http://127.0.0.1:${port}`;
  const post = async (path: string, body: unknown) => {
    const res = await fetch(`${endpoint}${path}`, { method: 'POST', body: JSON.stringify(body) });
    if (!res.ok) throw new Error(`object-store peer ${path}: ${res.status}`);
  };
  return {
    endpoint,
    ...keys,
    dir,
    fault: (f) => post('/__peer/fault', f),
    reset: () => post('/__peer/reset', {}),
    log: async () => (await (await fetch(`${endpoint}/__peer/log`)).json()) as { method: string; url: string }[],
    stop: async () => {
      const gone = new Promise<void>((resolve) => child.once('exit', () => resolve()));
      process.kill(pid, 'SIGTERM');
      await gone;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
