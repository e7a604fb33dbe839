import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { nativeFetch, REQUEST_CANCELLED } from './http';
import { invoke } from './invoke';
import { useTesthost } from './testhost';

// A loopback server whose routes the tests read back: /echo answers with what
// it received, /hold never answers until the client goes.
interface Received {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: string; // base64
}

const HUGE = 64 * 1024 * 1024 + 1;

function handle(req: IncomingMessage, res: ServerResponse, held: ServerResponse[]): void {
  const chunks: Buffer[] = [];
  req.on('data', (c: Buffer) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const path = req.url ?? '/';
    if (path.startsWith('/echo')) {
      const received: Received = { method: req.method ?? '', url: path, headers: req.headers, body: body.toString('base64') };
      res.writeHead(201, 'Created', { 'Content-Type': 'application/json', 'X-Reply': 'one' });
      res.end(JSON.stringify(received));
    } else if (path === '/reverse') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end(Buffer.from(body).reverse());
    } else if (path === '/moved') {
      res.writeHead(302, { Location: '/echo/target' });
      res.end('moved');
    } else if (path === '/hold') {
      held.push(res);
    } else if (path === '/huge') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end(Buffer.alloc(HUGE, 7));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
}

describe('nativeFetch through the test host', () => {
  let server: Server;
  let base = '';
  const held: ServerResponse[] = [];
  let dispose: (() => Promise<void>) | undefined;

  beforeAll(async () => {
    server = createServer((req, res) => handle(req, res, held));
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    dispose = useTesthost();
  });
  afterAll(async () => {
    for (const res of held) res.destroy();
    await dispose?.();
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  });

  it('sends method, headers and query, and answers status, reason, headers and body', async () => {
    const res = await nativeFetch(`${base}/echo?x=1&y=%20`, {
      headers: [
        ['X-Token', 'abc'],
        ['X-Empty', ''],
      ],
    });
    expect(res.status).toBe(201);
    expect(res.statusText).toBe('Created');
    expect(res.ok).toBe(true);
    expect(res.headers.get('x-reply')).toBe('one');
    expect(res.url).toBe(`${base}/echo?x=1&y=%20`);
    const got = res.json<Received>();
    expect(got.method).toBe('GET');
    expect(got.url).toBe('/echo?x=1&y=%20');
    expect(got.headers['x-token']).toBe('abc');
    // An empty value is sent, not dropped.
    expect(got.headers['x-empty']).toBe('');
  });

  it('posts a binary body byte for byte and adds no content type of its own', async () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);
    const echoed = (await nativeFetch(`${base}/echo`, { method: 'POST', body: bytes })).json<Received>();
    expect(echoed.method).toBe('POST');
    expect(Buffer.from(echoed.body, 'base64')).toEqual(Buffer.from(bytes));
    expect(echoed.headers['content-type']).toBeUndefined();
    expect(echoed.headers['content-length']).toBe('256');

    const reversed = await nativeFetch(`${base}/reverse`, { method: 'PUT', body: bytes });
    expect(Array.from(reversed.bytes())).toEqual(Array.from(bytes).reverse());
  });

  it('sends a text body as UTF-8 with the caller’s content type', async () => {
    const echoed = (
      await nativeFetch(`${base}/echo`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: 'List-Unsubscribe=One-Click',
      })
    ).json<Received>();
    expect(Buffer.from(echoed.body, 'base64').toString('utf8')).toBe('List-Unsubscribe=One-Click');
    expect(echoed.headers['content-type']).toBe('application/x-www-form-urlencoded');
  });

  it('answers a redirect as it came unless redirects are asked for', async () => {
    const plain = await nativeFetch(`${base}/moved`);
    expect(plain.status).toBe(302);
    expect(plain.headers.get('location')).toBe('/echo/target');
    expect(plain.text()).toBe('moved');

    const followed = await nativeFetch(`${base}/moved`, { maxRedirections: 1 });
    expect(followed.status).toBe(201);
    expect(followed.url).toBe(`${base}/echo/target`);
    // The headers are the final answer's, not the redirect's.
    expect(followed.headers.get('location')).toBeNull();
  });

  it('cancels a request that gets no answer, while other requests go on', async () => {
    const controller = new AbortController();
    const started = Date.now();
    const waiting = nativeFetch(`${base}/hold`, { signal: controller.signal });
    // A held request does not hold up the next one.
    await expect(nativeFetch(`${base}/echo/other`).then((r) => r.status)).resolves.toBe(201);
    controller.abort();
    await expect(waiting).rejects.toBe(REQUEST_CANCELLED);
    expect(Date.now() - started).toBeLessThan(5000);
  });

  it.each(['file:///etc/passwd', 'ftp://x', 'javascript:alert(1)', 'not a url'])(
    'refuses %s with the scope text',
    async (url) => {
      await expect(nativeFetch(url)).rejects.toBe(`url not allowed on the configured scope: ${url}`);
    },
  );

  it('refuses a header value with a line break, without repeating the value', async () => {
    await expect(nativeFetch(`${base}/echo`, { headers: { 'X-A': 'v\r\nX-Injected: 1' } })).rejects.toBe(
      'invalid value for header X-A',
    );
  });

  it('stops a body larger than the cap with a clear text', async () => {
    await expect(nativeFetch(`${base}/huge`)).rejects.toBe('the response body is larger than the limit of 64 MiB');
  });

  it('reports a refused connection as an error, not as a response', async () => {
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve));
    const port = (closed.address() as AddressInfo).port;
    await new Promise((resolve) => closed.close(resolve));
    await expect(nativeFetch(`http://127.0.0.1:${port}/`)).rejects.toMatch(/^error sending request: /);
  });

  it('knows only the requests it made, and forgets one whose body was read', async () => {
    const rid = await invoke<number>('http:fetch', {
      clientConfig: { method: 'GET', url: `${base}/echo`, headers: [], data: null },
    });
    await invoke('http:fetch_send', { rid });
    await invoke('http:fetch_read_body', { rid });
    await expect(invoke('http:fetch_send', { rid })).rejects.toBe(`resource id ${rid} is invalid`);
  });
});
