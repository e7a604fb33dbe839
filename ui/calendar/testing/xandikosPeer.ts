// The tests' own Xandikos (tests/servers/xandikos) for one test file, and a
// test host whose HTTP reaches it. Node only. It starts in beforeAll; when
// it does not start, every test of the file fails with its output.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort } from '../../providers/testing/loopbackHttp';
import { runScript, usePeer } from './peerLifetime';

const XANDIKOS = resolve(dirname(fileURLToPath(import.meta.url)), '../../../tests/servers/xandikos');

export interface XandikosPeer {
  // http://127.0.0.1:{port}/
  url: string;
  // The calendar the server makes at its first start.
  calendarUrl: string;
}

export function useXandikos(): () => XandikosPeer {
  const dir = mkdtempSync(join(tmpdir(), 'orvalix-xandikos-'));
  return usePeer({
    start: async (connect) => {
      const port = await freePort();
      const started = await runScript(join(XANDIKOS, 'start.sh'), [join(dir, 'server'), String(port)]);
      if (started.code !== 0) throw new Error(`the tests' Xandikos did not start (exit ${started.code}): ${started.output}`);
      connect({ ...process.env, XDG_DATA_HOME: join(dir, 'data') });
      const url = `http://127.0.0.1:${port}/`;
      return { url, calendarUrl: `${url}user/calendars/calendar/` };
    },
    stop: async () => {
      await runScript(join(XANDIKOS, 'stop.sh'), [join(dir, 'server')]);
      rmSync(dir, { recursive: true, force: true });
    },
    outsideTests: 'useXandikos: the server is reached only inside tests and hooks',
  });
}
