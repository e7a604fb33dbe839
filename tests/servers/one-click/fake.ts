// A loopback stand-in for a mailing list's one-click unsubscribe address:
// records every request (method, path, headers, body bytes) and every
// connection, and answers as scripted per path (status, delay, Location).
// Runs inside the test process. Node only.
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

export interface OneClickRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: Uint8Array;
}

export interface OneClickReply {
  status?: number;
  delayMs?: number;
  location?: string;
}

export interface OneClickFake {
  origin: string;
  port: number;
  requests: OneClickRequest[];
  connections(): number;
  script(path: string, reply: OneClickReply): void;
  reset(): void;
  stop(): Promise<void>;
}

function readBody(request: IncomingMessage): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => resolve(new Uint8Array(Buffer.concat(chunks))));
    request.on('error', reject);
  });
}

export async function startOneClickFake(): Promise<OneClickFake> {
  const requests: OneClickRequest[] = [];
  const replies = new Map<string, OneClickReply>();
  const sockets = new Set<Socket>();
  let connections = 0;
  const server: Server = createServer(async (request, response) => {
    const body = await readBody(request);
    const path = request.url ?? '/';
    requests.push({ method: request.method ?? '', path, headers: { ...request.headers }, body });
    const reply = replies.get(path.split('?')[0]) ?? {};
    if (reply.delayMs) await new Promise((r) => setTimeout(r, reply.delayMs));
    const headers: Record<string, string> = {};
    if (reply.location) headers.Location = reply.location;
    if (!response.destroyed) response.writeHead(reply.status ?? 200, headers).end();
  });
  server.on('connection', (socket: Socket) => {
    connections += 1;
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  return {
    origin: `http://127.0.0.1:${port}`,
    port,
    requests,
    connections: () => connections,
    script: (path, reply) => void replies.set(path, reply),
    reset: () => {
      requests.length = 0;
      replies.clear();
      connections = 0;
    },
    stop: () =>
      new Promise<void>((resolve) => {
        for (const s of sockets) s.destroy();
        server.close(() => resolve());
      }),
  };
}
