// Small pieces shared by the test servers on loopback. Node only.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

// Resolves to the server's base address, http://127.0.0.1:{port}.
export function listenOnLoopback(server: Server): Promise<string> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(`http://127.0.0.1:${(server.address() as AddressInfo).port}`);
    });
  });
}

// Ports this process has handed out already: the kernel may give a port just
// closed to the next listen at once, so two calls in a row (a server's TLS and
// plain listeners) could name one port, and the server then refuses to start.
const handedOut = new Set<number>();

// A port nothing listens on at this moment, and none this process chose before.
export async function freePort(): Promise<number> {
  for (;;) {
    const probe = createServer();
    const url = await listenOnLoopback(probe);
    await new Promise<void>((done) => probe.close(() => done()));
    const port = Number(new URL(url).port);
    if (!handedOut.has(port)) {
      handedOut.add(port);
      return port;
    }
  }
}

export function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

export function sendJson(res: ServerResponse, status: number, value: unknown): void {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

export function sendText(res: ServerResponse, status: number, text: string): void {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

export function closeServer(server: Server): Promise<void> {
  return new Promise((done) => {
    server.closeAllConnections();
    server.close(() => done());
  });
}
