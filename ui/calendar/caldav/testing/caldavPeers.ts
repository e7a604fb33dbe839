// The CalDAV peers of the page tests, for one test file. Node only.
// - The tests' own Radicale (tests/servers/radicale): HTTPS for "localhost"
//   with a CA of its own, alice/secret with one calendar, bob/secret with none.
// - Loopback HTTPS fakes for the server probes, answering as the hosts named
//   in PROBE_HOSTS under those names; a silent host accepts and never answers.
// - A test host whose HTTP reaches them: a connect-to map sends each name to
//   its loopback port, and the two test CAs are all it trusts.
// Everything starts in beforeAll; when a peer does not start, every test of
// the file fails with its output.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createHttpsServer, type Server } from 'node:https';
import { createServer as createTcpServer, type Server as TcpServer, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort } from '../../../providers/testing/loopbackHttp';
import { runScript, usePeer } from '../../testing/peerLifetime';

const RADICALE = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../tests/servers/radicale');

// What each probe host answers to the well-known path and to the Nextcloud
// OPTIONS request.
export const PROBE_HOSTS: Readonly<Record<string, { wellKnown: [number, string?]; nextcloud: number }>> = {
  'relative.caldav.test': { wellKnown: [302, '/dav/calendars/'], nextcloud: 404 },
  'absolute.caldav.test': { wellKnown: [301, 'https://dav.elsewhere.test/caldav/'], nextcloud: 404 },
  'cleartext.caldav.test': { wellKnown: [302, 'http://cleartext.caldav.test/dav/'], nextcloud: 404 },
  'other-redirect.caldav.test': { wellKnown: [307, '/dav/'], nextcloud: 404 },
  'served.caldav.test': { wellKnown: [200], nextcloud: 404 },
  'root.caldav.test': { wellKnown: [301, '/'], nextcloud: 404 },
  'loopback.caldav.test': { wellKnown: [302, 'http://127.0.0.1:5232/'], nextcloud: 404 },
  'nextcloud.caldav.test': { wellKnown: [404], nextcloud: 401 },
  'nothing.caldav.test': { wellKnown: [404], nextcloud: 404 },
};
export const SILENT_HOST = 'silent.caldav.test';

export interface CalDavPeers {
  // https://localhost:{port}/
  radicaleUrl: string;
  // Radicale's state: its collections lie under collections/collection-root.
  radicaleDir: string;
  // Requests the probe fakes saw: "METHOD host path".
  probeRequests: string[];
}

function makeProbeCertificate(dir: string): { key: string; cert: string; ca: string } {
  const openssl = (...args: string[]) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Orvalix Probe CA', '-keyout', 'ca.key', '-out', 'ca.pem');
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=caldav.test', '-keyout', 'probe.key', '-out', 'probe.csr');
  writeFileSync(join(dir, 'san.ext'), `subjectAltName=DNS:*.caldav.test\nbasicConstraints=CA:FALSE\n`);
  openssl('x509', '-req', '-in', 'probe.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2', '-extfile', 'san.ext', '-out', 'probe.pem');
  return {
    key: readFileSync(join(dir, 'probe.key'), 'utf8'),
    cert: readFileSync(join(dir, 'probe.pem'), 'utf8'),
    ca: readFileSync(join(dir, 'ca.pem'), 'utf8'),
  };
}

const listen = (server: Server | TcpServer, port: number) =>
  new Promise<void>((done, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => done());
  });

export function useCalDavPeers(): () => CalDavPeers {
  const dir = mkdtempSync(join(tmpdir(), 'orvalix-caldav-'));
  const radicaleDir = join(dir, 'radicale');
  let probes: Server | null = null;
  let silent: TcpServer | null = null;
  const held: Socket[] = [];

  return usePeer({
    start: async (connect) => {
      const radicalePort = await freePort();
      const started = await runScript(join(RADICALE, 'start.sh'), [radicaleDir, String(radicalePort)]);
      if (started.code !== 0) throw new Error(`the tests' Radicale did not start (exit ${started.code}): ${started.output}`);

      const certificate = makeProbeCertificate(dir);
      const probeRequests: string[] = [];
      probes = createHttpsServer({ key: certificate.key, cert: certificate.cert }, (req, res) => {
        const name = (req.headers.host ?? '').replace(/:\d+$/, '');
        probeRequests.push(`${req.method} ${name} ${req.url}`);
        const plan = PROBE_HOSTS[name];
        if (plan && req.method === 'GET' && req.url === '/.well-known/caldav') {
          const [status, location] = plan.wellKnown;
          res.writeHead(status, location ? { Location: location } : {});
        } else if (plan && req.method === 'OPTIONS' && req.url === '/remote.php/dav/') {
          res.writeHead(plan.nextcloud, plan.nextcloud === 401 ? { 'WWW-Authenticate': 'Basic realm="Nextcloud"' } : {});
        } else {
          res.writeHead(404);
        }
        res.end();
      });
      const probePort = await freePort();
      await listen(probes, probePort);
      silent = createTcpServer((socket) => held.push(socket));
      const silentPort = await freePort();
      await listen(silent, silentPort);

      const trust = join(dir, 'trusted.pem');
      writeFileSync(trust, readFileSync(join(radicaleDir, 'ca.pem'), 'utf8') + certificate.ca);
      const connectTo = [
        `localhost:${radicalePort}:127.0.0.1:${radicalePort}`,
        ...Object.keys(PROBE_HOSTS).map((name) => `${name}:443:127.0.0.1:${probePort}`),
        `${SILENT_HOST}:443:127.0.0.1:${silentPort}`,
      ];
      connect({
        ...process.env,
        XDG_DATA_HOME: join(dir, 'data'),
        ORVALIX_TEST_HTTP_CONNECT_TO: JSON.stringify(connectTo),
        ORVALIX_TEST_HTTP_CA_FILE: trust,
      });
      return { radicaleUrl: `https://localhost:${radicalePort}/`, radicaleDir, probeRequests };
    },
    stop: async () => {
      for (const socket of held) socket.destroy();
      await new Promise<void>((done) => (probes ? probes.close(() => done()) : done()));
      await new Promise<void>((done) => (silent ? silent.close(() => done()) : done()));
      await runScript(join(RADICALE, 'stop.sh'), [radicaleDir]);
      rmSync(dir, { recursive: true, force: true });
    },
    outsideTests: 'useCalDavPeers: the peers are reached only inside tests and hooks',
  });
}
