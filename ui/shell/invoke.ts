// Calls into the native side. Pages talk to it only through invoke(); where the
// call goes is the transport's business: the web view's message handler in the
// program, the test host in page tests.

export interface Transport {
  // Resolves to the command's value; rejects with the error text.
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
}

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface BridgeWindow {
  webkit?: { messageHandlers?: { orvalix?: MessageHandler } };
  // The shell's own call function in the top frame: the engine's handler
  // with the key the shell asks of every message (a frame lacks it).
  __ORVALIX__?: { post?: (message: unknown) => Promise<unknown> };
}

// The engine rejects with an Error or a bare value depending on how the native
// side failed; callers always get the plain text.
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  return String(reason);
}

// The native side answers with the value serialised as JSON text.
function parseReply(reply: unknown): unknown {
  if (typeof reply !== 'string') return reply;
  return reply === '' ? undefined : JSON.parse(reply);
}

export const webViewTransport: Transport = {
  async call(command, args) {
    const shell = (globalThis as BridgeWindow).__ORVALIX__;
    const handler = (globalThis as BridgeWindow).webkit?.messageHandlers?.orvalix;
    if (!shell?.post && !handler) throw new Error('the native bridge is not available in this page');
    // Sent as JSON text: the native side reads one string, and the page's
    // values reach it exactly as JSON would write them.
    const text = JSON.stringify({ cmd: command, args });
    const reply = shell?.post ? await shell.post(text) : await handler!.postMessage(text);
    return parseReply(reply);
  },
};

let transport: Transport = webViewTransport;

// Installs another transport and returns a function that puts the previous one back.
export function setTransport(next: Transport): () => void {
  const previous = transport;
  transport = next;
  return () => {
    if (transport === next) transport = previous;
  };
}

export async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await transport.call(command, args)) as T;
  } catch (reason) {
    throw errorText(reason);
  }
}
