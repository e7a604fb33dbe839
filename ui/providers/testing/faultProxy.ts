// A loopback TCP proxy in front of a test server that fails on purpose:
// - cut: once `cutAfterBytes` bytes have gone from the server to the client
//   (counted over all connections), that connection is torn down mid-stream;
//   later connections pass again;
//   with `staysDown`, every later connection is reset until the next plan;
// - refuse: after `refuseAfterConnections` connections the proxy stops
//   listening, so the next connect is refused by the system.
// `seededCut` turns a seed into a cut point and prints both, so a failing
// seed can be run again by itself.
import { createServer, connect, type Server, type Socket } from 'node:net';

export interface FaultPlan {
  cutAfterBytes?: number | null;
  // After the cut, every further connection is reset as soon as it is
  // made: the network stays down until the next plan.
  staysDown?: boolean;
  refuseAfterConnections?: number | null;
}

// mulberry32: small, fast, and the same numbers for the same seed everywhere.
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4_294_967_296;
  };
}

// A byte in [0, total), chosen by the seed.
export function seededCut(seed: number, total: number, label = 'fault proxy'): number {
  const cut = Math.floor(seededRandom(seed)() * total);
  process.stdout.write(`[${label}] seed ${seed}: cut after byte ${cut} of ${total}\n`);
  return cut;
}

export class FaultProxy {
  // Bytes relayed from the server to clients, over all connections.
  bytesDown = 0;
  connections = 0;
  cuts = 0;
  private readonly sockets = new Set<Socket>();
  private listening = true;

  private constructor(
    private readonly server: Server,
    readonly port: number,
    private readonly targetPort: number,
    private plan: FaultPlan,
  ) {
    server.on('connection', (client) => this.accept(client));
  }

  static start(targetPort: number, plan: FaultPlan = {}, host = '127.0.0.1'): Promise<FaultProxy> {
    return new Promise((resolve, reject) => {
      const server = createServer();
      server.once('error', reject);
      server.listen(0, host, () => {
        const address = server.address();
        if (address === null || typeof address === 'string') {
          reject(new Error('the fault proxy has no port'));
          return;
        }
        resolve(new FaultProxy(server, address.port, targetPort, plan));
      });
    });
  }

  // A new plan; the byte and connection counts start again from 0.
  reset(plan: FaultPlan): void {
    this.plan = plan;
    this.bytesDown = 0;
    this.connections = 0;
    this.cuts = 0;
  }

  private accept(client: Socket): void {
    this.connections += 1;
    if (this.plan.staysDown && this.cuts > 0) {
      client.on('error', () => {});
      client.resetAndDestroy();
      return;
    }
    const limit = this.plan.refuseAfterConnections;
    if (limit !== null && limit !== undefined && this.connections >= limit && this.listening) {
      this.listening = false;
      this.server.close();
    }
    const upstream = connect(this.targetPort, '127.0.0.1');
    this.sockets.add(client);
    this.sockets.add(upstream);
    const drop = () => {
      client.destroy();
      upstream.destroy();
      this.sockets.delete(client);
      this.sockets.delete(upstream);
    };
    client.on('error', drop);
    upstream.on('error', drop);
    client.on('close', drop);
    upstream.on('close', drop);
    client.on('data', (chunk: Buffer) => upstream.write(chunk));
    upstream.on('data', (chunk: Buffer) => {
      const cut = this.plan.cutAfterBytes;
      if (cut !== null && cut !== undefined && this.cuts === 0 && this.bytesDown + chunk.length > cut) {
        const keep = Math.max(0, cut - this.bytesDown);
        this.bytesDown += keep;
        this.cuts += 1;
        client.write(chunk.subarray(0, keep), () => {
          client.resetAndDestroy();
          drop();
        });
        return;
      }
      this.bytesDown += chunk.length;
      client.write(chunk);
    });
  }

  async close(): Promise<void> {
    for (const socket of this.sockets) socket.destroy();
    if (!this.listening) return;
    this.listening = false;
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }
}
