// Events between the native side and the pages. The native side delivers an
// event by calling window.__orvalixDispatch(name, payloadJson) in the page;
// the page keeps its listeners here.
import { invoke } from './invoke';

export type EventHandler<T> = (payload: T) => void;

type Dispatch = (name: string, payloadJson: string) => void;

interface EventWindow {
  __orvalixDispatch?: Dispatch;
}

const listeners = new Map<string, Set<EventHandler<unknown>>>();

function dispatch(name: string, payloadJson: string): void {
  const handlers = listeners.get(name);
  if (!handlers || handlers.size === 0) return;
  let payload: unknown;
  try {
    payload = payloadJson === '' ? null : JSON.parse(payloadJson);
  } catch (e) {
    console.error(`event ${name}: payload is not JSON`, e);
    return;
  }
  // A copy, so a handler may unlisten (itself or others) while the event runs;
  // one failing handler does not keep the event from the others.
  for (const handler of [...handlers]) {
    try {
      handler(payload);
    } catch (e) {
      console.error(`event ${name}: a listener failed`, e);
    }
  }
}

// Installed once per page: whoever wraps the dispatcher afterwards (a test
// harness recording events) keeps its wrapper.
let installed = false;

function installDispatch(): void {
  const w = globalThis as EventWindow;
  if (installed && typeof w.__orvalixDispatch === 'function') return;
  installed = true;
  Object.defineProperty(globalThis, '__orvalixDispatch', {
    value: dispatch,
    writable: false,
    configurable: true,
  });
}

installDispatch();

export async function listen<T>(event: string, handler: EventHandler<T>): Promise<() => void> {
  installDispatch();
  let handlers = listeners.get(event);
  if (!handlers) {
    handlers = new Set();
    listeners.set(event, handlers);
  }
  // Wrapped, so listening twice with the same function gives two independent
  // registrations, each removed by its own unlisten.
  const entry: EventHandler<unknown> = (payload) => handler(payload as T);
  handlers.add(entry);
  return () => {
    const set = listeners.get(event);
    if (!set) return;
    set.delete(entry);
    if (set.size === 0) listeners.delete(event);
  };
}

// Sent through the native side, which delivers it to every page that listens
// (this one included).
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('event:emit', { event, payload: payload ?? null });
}
