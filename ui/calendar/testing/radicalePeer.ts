// The tests' own Radicale (tests/servers/radicale) in cleartext on loopback
// for one test file, and a test host, with a data folder of its own, whose
// HTTP reaches it. Node only. It starts in beforeAll; when it does not start,
// every test of the file fails with its output.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort } from '../../providers/testing/loopbackHttp';
import { runScript, usePeer } from './peerLifetime';

const RADICALE = resolve(dirname(fileURLToPath(import.meta.url)), '../../../tests/servers/radicale');

export interface RadicalePeer {
  // http://127.0.0.1:{port}/ (alice/secret, calendar "work")
  url: string;
  // alice's calendar "work" as a folder of object files.
  workDir: string;
}

export function useRadicale(): () => RadicalePeer {
  const dir = mkdtempSync(join(tmpdir(), 'orvalix-radicale-'));
  return usePeer({
    start: async (connect) => {
      const port = await freePort();
      const started = await runScript(join(RADICALE, 'start.sh'), [join(dir, 'server'), String(port), 'plain']);
      if (started.code !== 0) throw new Error(`the tests' Radicale did not start (exit ${started.code}): ${started.output}`);
      connect({ ...process.env, XDG_DATA_HOME: join(dir, 'data') });
      return { url: `http://127.0.0.1:${port}/`, workDir: join(dir, 'server/collections/collection-root/alice/work') };
    },
    stop: async () => {
      await runScript(join(RADICALE, 'stop.sh'), [join(dir, 'server')]);
      rmSync(dir, { recursive: true, force: true });
    },
    outsideTests: 'useRadicale: the server is reached only inside tests and hooks',
  });
}
