// WebKit's remote inspector, reached on the socket WebKitWebDriver has the
// program open for its own session (WEBKIT_INSPECTOR_SERVER): the server
// takes one inspector client beside the automation one. What it gives here:
// the JavaScript heap of the main page (its size and its objects counted by
// class) and a full garbage collection.
//
// The socket carries messages as WebKit's glib SocketConnection frames them:
// the body's size (4 bytes, big-endian), a byte that says the parameters are
// little-endian (1), then the body: the message's name ending in NUL and its
// parameters as a serialised GVariant. Only the few shapes used here are
// written and read. The page's commands go wrapped in
// Target.sendMessageToTarget, as for any target-based inspector frontend.
import { connect, type Socket } from "node:net";

interface Reply {
  id?: number;
  method?: string;
  params?: { targetId?: string; targetInfo?: { targetId: string; type: string }; message?: string };
  result?: Record<string, unknown>;
  error?: { message: string };
}

export interface HeapFigures {
  bytes: number;
  // Live objects per class: [count, bytes].
  classes: Map<string, [number, number]>;
}

function u64(n: bigint): Buffer {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(n);
  return b;
}

interface Snapshot {
  type: string;
  nodes: number[];
  nodeClassNames: string[];
}

// Per node: id, size, class index, flags; a debugging snapshot adds a label
// index, a cell address and a wrapped address.
const strideOf = (snapshot: Snapshot) => (snapshot.type === "GCDebugging" ? 7 : 4);

export class Inspector {
  private next = 1;
  private readonly waiting = new Map<number, (reply: Reply) => void>();
  private pageTarget: string | null = null;
  private onTarget: (() => void) | null = null;
  private buffer = Buffer.alloc(0);

  // The program's page: the first target of the first connection the server
  // numbered (the UI process's own), unless the server lists others.
  private connectionId = 1n;
  private targetId = 1n;
  private onList: (() => void) | null = null;

  private constructor(private readonly socket: Socket) {}

  // `address` is the server's host:port.
  static async connect(address: string, timeoutMs = 20_000): Promise<Inspector> {
    const [host, port] = address.split(":");
    const socket = connect(Number(port), host);
    await new Promise<void>((resolve, reject) => socket.once("connect", resolve).once("error", reject));
    const inspector = new Inspector(socket);
    socket.on("data", (chunk) => inspector.read(chunk));
    // The server sends the target list to the automation client while there
    // is one: the list may not come, and the numbering above then stands.
    const listed = new Promise<void>((resolve) => (inspector.onList = resolve));
    inspector.write("SetupInspectorClient", Buffer.from("\0"));
    await Promise.race([listed, new Promise((r) => setTimeout(r, 3000))]);
    const created = new Promise<void>((resolve) => (inspector.onTarget = resolve));
    inspector.write("Setup", Buffer.concat([u64(inspector.connectionId), u64(inspector.targetId)]));
    let timer: NodeJS.Timeout | undefined;
    await Promise.race([created, new Promise((_, reject) => (timer = setTimeout(() => reject(new Error("no page target")), timeoutMs)))]);
    clearTimeout(timer);
    return inspector;
  }

  private write(name: string, parameters: Buffer): void {
    const body = Buffer.concat([Buffer.from(`${name}\0`, "latin1"), parameters]);
    const head = Buffer.alloc(5);
    head.writeUInt32BE(body.length, 0);
    head[4] = 1;
    this.socket.write(Buffer.concat([head, body]));
  }

  private read(chunk: Buffer): void {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    while (this.buffer.length >= 5) {
      const size = this.buffer.readUInt32BE(0);
      if (this.buffer.length < 5 + size) return;
      const body = this.buffer.subarray(5, 5 + size);
      this.buffer = Buffer.from(this.buffer.subarray(5 + size));
      const nameEnd = body.indexOf(0);
      const name = body.subarray(0, nameEnd).toString("latin1");
      // "(ta(tsssb))": the connection, then its targets (the first one's id
      // right after, 8-aligned).
      if (name === "SetTargetList") {
        const parameters = body.subarray(nameEnd + 1);
        if (parameters.length >= 16) {
          this.connectionId = parameters.readBigUInt64LE(0);
          this.targetId = parameters.readBigUInt64LE(8);
          this.onList?.();
        }
      }
      // "(tts)": connection, target, then the message up to its NUL.
      if (name === "SendMessageToFrontend") {
        const parameters = body.subarray(nameEnd + 1);
        this.dispatch(JSON.parse(parameters.subarray(16, parameters.length - 1).toString("utf8")) as Reply);
      }
    }
  }

  private dispatch(reply: Reply): void {
    if (reply.method === "Target.targetCreated" && reply.params?.targetInfo?.type === "page") {
      this.pageTarget = reply.params.targetInfo.targetId;
      this.onTarget?.();
      return;
    }
    if (reply.method === "Target.dispatchMessageFromTarget" && reply.params?.message) {
      this.dispatch(JSON.parse(reply.params.message) as Reply);
      return;
    }
    if (reply.id !== undefined) {
      this.waiting.get(reply.id)?.(reply);
      this.waiting.delete(reply.id);
    }
  }

  private send(method: string, params: Record<string, unknown> = {}): Promise<Reply> {
    const id = this.next++;
    const answer = new Promise<Reply>((resolve) => this.waiting.set(id, resolve));
    const message = Buffer.from(`${JSON.stringify({ id, method, params })}\0`, "utf8");
    this.write("SendMessageToBackend", Buffer.concat([u64(this.connectionId), u64(this.targetId), message]));
    return answer;
  }

  // A command to the page itself.
  private async page(method: string, params: Record<string, unknown> = {}): Promise<Record<string, unknown>> {
    if (!this.pageTarget) throw new Error("no page target");
    const id = this.next++;
    const answer = new Promise<Reply>((resolve) => this.waiting.set(id, resolve));
    await this.send("Target.sendMessageToTarget", { targetId: this.pageTarget, message: JSON.stringify({ id, method, params }) });
    const reply = await answer;
    if (reply.error) throw new Error(`${method}: ${reply.error.message}`);
    return reply.result ?? {};
  }

  async gc(): Promise<void> {
    await this.page("Heap.gc");
  }

  // The heap as a snapshot sees it (which collects first): its size and its
  // objects per class.
  async heap(): Promise<HeapFigures> {
    const { snapshotData } = (await this.page("Heap.snapshot")) as { snapshotData: string };
    const snapshot = JSON.parse(snapshotData) as Snapshot;
    const stride = strideOf(snapshot);
    const classes = new Map<string, [number, number]>();
    let bytes = 0;
    for (let i = 0; i < snapshot.nodes.length; i += stride) {
      const size = snapshot.nodes[i + 1];
      const name = snapshot.nodeClassNames[snapshot.nodes[i + 2]] ?? "?";
      const entry = classes.get(name) ?? [0, 0];
      entry[0] += 1;
      entry[1] += size;
      classes.set(name, entry);
      bytes += size;
    }
    return { bytes, classes };
  }

  close(): void {
    this.socket.destroy();
  }
}
