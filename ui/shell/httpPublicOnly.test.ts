// Public-only requests (for addresses a mail chose) through the real native
// facility, with no test allowance: every loopback spelling is refused before
// a connection reaches the listener.
import { createServer, type Server, type Socket } from 'node:net';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { nativeFetch } from './http';
import { useTesthost } from './testhost';

interface Listener {
  server: Server;
  port: number;
  connections: number;
}

async function listen(host: string, port = 0): Promise<Listener> {
  const server = createServer((socket: Socket) => {
    listener.connections += 1;
    socket.destroy();
  });
  const listener: Listener = { server, port: 0, connections: 0 };
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve());
  });
  listener.port = (server.address() as AddressInfo).port;
  return listener;
}

const env = { ...process.env };
delete env.ORVALIX_TEST_PUBLIC_ONLY_ORIGIN;
let close: () => Promise<void>;
let v4: Listener;
let v6: Listener;

beforeAll(async () => {
  close = useTesthost({ env });
  v4 = await listen('127.0.0.1');
  // The same port on ::1, so "localhost" is caught whichever address it gives first.
  v6 = await listen('::1', v4.port);
});

afterAll(async () => {
  await close();
  await Promise.all([v4, v6].map((l) => new Promise((r) => l.server.close(r))));
});

const post = (url: string) =>
  nativeFetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'List-Unsubscribe=One-Click',
    publicOnly: true,
  });

describe('public-only requests', () => {
  it.each([
    ['127.0.0.1', (p: number) => `https://127.0.0.1:${p}/`],
    ['localhost', (p: number) => `https://localhost:${p}/`],
    ['[::1]', (p: number) => `https://[::1]:${p}/`],
    ['[::ffff:127.0.0.1]', (p: number) => `https://[::ffff:127.0.0.1]:${p}/`],
    // libcurl writes a bare number as the dotted address before it connects.
    ['127.0.0.1', (p: number) => `https://2130706433:${p}/`],
  ])('refuse %s without reaching the listener', async (host, url) => {
    await expect(post(url(v4.port))).rejects.toBe(`request refused: ${host} is not a public address`);
    expect(v4.connections + v6.connections).toBe(0);
  });

  it.each([
    ['plain http', (p: number) => `http://127.0.0.1:${p}/`, 'request refused: 127.0.0.1 is not an https address'],
    ['credentials in the url', (p: number) => `https://user:pw@127.0.0.1:${p}/`, 'request refused: the url of 127.0.0.1 carries credentials'],
  ])('refuse %s before any connection', async (_name, url, text) => {
    await expect(post(url(v4.port))).rejects.toBe(text);
    expect(v4.connections + v6.connections).toBe(0);
  });

  it('refuses a credential header the caller adds', async () => {
    await expect(
      nativeFetch(`https://127.0.0.1:${v4.port}/`, { method: 'POST', headers: { Cookie: 'a=b' }, publicOnly: true }),
    ).rejects.toBe('request refused: header Cookie is not sent to an address a mail chose');
    expect(v4.connections + v6.connections).toBe(0);
  });

  it('leaves an ordinary request to loopback alone', async () => {
    // The same listener is reached when the caller did not ask for the mode:
    // it hangs up, so the request fails, but only after connecting.
    const before = v4.connections;
    await expect(nativeFetch(`http://127.0.0.1:${v4.port}/`)).rejects.toMatch(/^error sending request: /);
    expect(v4.connections).toBe(before + 1);
  });
});
