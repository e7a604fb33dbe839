// A composer pop-out hands its send to the main window at Send: the delay
// and the delivery run there, so closing the pop-out loses nothing. The
// pop-out keeps a record without a timer, for its toast; its Undo asks the
// main window to cancel, and the main window tells it how each handed-over
// send ended. When the main window does not take the send within
// HANDOVER_WAIT_MS, the pop-out runs it itself.
//
// Exactly one side sends, whatever the timing: the main window only holds
// an offered send until the pop-out answers its acceptance. The pop-out
// decides once, on its own thread: an acceptance inside the wait is
// confirmed and the send is the main window's; a wait that ran out first
// withdraws the offer, and an acceptance arriving later is ignored.
import { emit, listen } from '../shell/event';
import { currentWindowLabel } from '../shell/window';
import { cancelSend, scheduleSend, settleRemoteSend, trackRemoteSend, type SendRequest } from './sendQueue';

export const HANDOVER_EVENT = 'composer-send-handover';
export const ACCEPTED_EVENT = 'composer-send-accepted';
export const UNDO_EVENT = 'composer-send-undo';
export const SETTLED_EVENT = 'composer-send-settled';
export const CONFIRM_EVENT = 'composer-send-confirmed';
export const WITHDRAW_EVENT = 'composer-send-withdrawn';
export const HANDOVER_WAIT_MS = 3000;

interface Handover {
  request: SendRequest;
  delayMs: number;
  from: string;
}

interface Settled {
  id: string;
  outcome: 'sent' | 'failed' | 'undone';
  error?: string;
  // The pop-out asked for the Undo, so it brings the message back.
  undoneByPopout?: boolean;
}

const isHandover = (p: unknown): p is Handover => {
  const h = p as Partial<Handover> | null;
  return !!h && typeof h.from === 'string' && typeof h.delayMs === 'number' && typeof h.request?.id === 'string' && typeof h.request.raw === 'string';
};
const idOf = (p: unknown): string | null => {
  const id = (p as { id?: unknown } | null)?.id;
  return typeof id === 'string' ? id : null;
};

// Pop-out side: true once the main window holds the send.
export async function handOverSend(request: SendRequest, delayMs: number, waitMs = HANDOVER_WAIT_MS): Promise<boolean> {
  let decide: (ok: boolean) => void = () => {};
  const answer = new Promise<boolean>((resolve) => (decide = resolve));
  const stop = await listen<unknown>(ACCEPTED_EVENT, (payload) => {
    if (idOf(payload) === request.id) decide(true);
  });
  const timer = setTimeout(() => decide(false), waitMs);
  try {
    await emit(HANDOVER_EVENT, { request, delayMs, from: currentWindowLabel() } satisfies Handover);
  } catch (error) {
    console.error('Failed to send email:', error);
    decide(false);
  }
  const accepted = await answer;
  clearTimeout(timer);
  stop();
  if (!accepted) {
    await emit(WITHDRAW_EVENT, { id: request.id }).catch((error) => console.error('Failed to send email:', error));
    return false;
  }
  try {
    await emit(CONFIRM_EVENT, { id: request.id });
  } catch (error) {
    // The main window never heard the confirmation: it keeps the offer
    // unsent, and this window sends.
    console.error('Failed to send email:', error);
    await emit(WITHDRAW_EVENT, { id: request.id }).catch(() => {});
    return false;
  }
  trackRemoteSend(request);
  return true;
}

export async function undoRemoteSend(id: string): Promise<void> {
  await emit(UNDO_EVENT, { id });
}

// Pop-out side: the main window's word on each handed-over send.
export async function listenForSettledSends(reopen: (fields: SendRequest['reopen']) => Promise<unknown>): Promise<() => void> {
  return listen<unknown>(SETTLED_EVENT, (payload) => {
    const settled = payload as Partial<Settled> | null;
    const id = idOf(payload);
    if (!id || !settled?.outcome) return;
    const record = settleRemoteSend(id, settled.outcome, settled.error);
    if (record && settled.outcome === 'undone' && settled.undoneByPopout) void reopen(record.reopen);
  });
}

// Main-window side: takes the pop-outs' sends into this window's queue.
export function acceptHandovers(): { stop(): void; settled(id: string, outcome: Settled['outcome'], error?: string): void } {
  const handedOver = new Set<string>();
  const undoneRemotely = new Set<string>();
  // Offers accepted and not yet confirmed: nothing is sent for them. An
  // offer withdrawn before it arrived is not taken when it does.
  const offered = new Map<string, Handover>();
  const withdrawn = new Set<string>();
  const stops: (() => void)[] = [];
  const own = currentWindowLabel();
  void listen<unknown>(HANDOVER_EVENT, (payload) => {
    if (!isHandover(payload) || payload.from === own) return;
    if (handedOver.has(payload.request.id) || withdrawn.delete(payload.request.id)) return;
    offered.set(payload.request.id, payload);
    void emit(ACCEPTED_EVENT, { id: payload.request.id }).catch((e) => console.error('Failed to send email:', e));
  }).then((s) => stops.push(s));
  void listen<unknown>(CONFIRM_EVENT, (payload) => {
    const id = idOf(payload);
    const offer = id ? offered.get(id) : undefined;
    if (!id || !offer) return;
    offered.delete(id);
    handedOver.add(id);
    scheduleSend(offer.request, offer.delayMs);
  }).then((s) => stops.push(s));
  void listen<unknown>(WITHDRAW_EVENT, (payload) => {
    const id = idOf(payload);
    if (id && !offered.delete(id)) withdrawn.add(id);
  }).then((s) => stops.push(s));
  void listen<unknown>(UNDO_EVENT, (payload) => {
    const id = idOf(payload);
    if (!id || !handedOver.has(id)) return;
    undoneRemotely.add(id);
    if (!cancelSend(id)) undoneRemotely.delete(id);
  }).then((s) => stops.push(s));
  return {
    stop: () => stops.forEach((s) => s()),
    settled(id, outcome, error) {
      if (!handedOver.delete(id)) return;
      const undoneByPopout = undoneRemotely.delete(id);
      const message: Settled = { id, outcome, ...(error !== undefined ? { error } : {}), undoneByPopout };
      void emit(SETTLED_EVENT, message).catch((e) => console.error('Failed to send email:', e));
    },
  };
}
