// Sends waiting out the undo delay, and sends that failed for good.
//
// Each send keeps its own record: a second message may be sent while an
// earlier one still waits, the toast stays while any waits, and Undo cancels
// the newest. A permanent failure is kept as a record too, so the toast can
// show its text and bring the message back ("Reopen") instead of vanishing
// as if it had been sent.
//
// A send is a page-side timer: closing the window loses it. A composer
// pop-out therefore hands its send to the main window at Send (see
// sendHandover.ts); the record it keeps itself is marked `remote` and has no
// timer of its own.
import { createStore } from 'zustand/vanilla';

import type { ComposerAttachment } from './attachments';

export interface ReopenFields {
  queuedDraftOperation?: string | null;
  mode: 'new' | 'reply' | 'replyAll' | 'forward';
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  bodyHtml: string;
  threadId: string | null;
  inReplyToMessageId: string | null;
  draftId: string | null;
  fromEmail: string | null;
  attachments: ComposerAttachment[];
}

export interface SendRequest {
  id: string;
  accountId: string;
  raw: string;
  threadId: string | null;
  draftId: string | null;
  // The draft's creation still waiting in the offline queue, if any.
  queuedDraftOperation: string | null;
  to: string[];
  cc: string[];
  bcc: string[];
  reopen: ReopenFields;
}

export interface PendingSend extends SendRequest {
  // Held by another window, which runs the delay and the delivery.
  remote: boolean;
}

export interface FailedSend {
  id: string;
  error: string;
  reopen: ReopenFields;
}

export interface SendQueueState {
  pending: PendingSend[];
  failures: FailedSend[];
}

export interface DeliveryResult {
  success: boolean;
  queued?: boolean;
  error?: string;
}

export interface DeliveryDeps {
  sendEmail(accountId: string, raw: string, threadId: string | null): Promise<DeliveryResult>;
  deleteDraft(accountId: string, draftId: string): Promise<unknown>;
  dropQueuedDraft(operationId: string): Promise<unknown>;
  archiveThread(accountId: string, threadId: string): Promise<unknown>;
  sendAndArchive(): boolean;
  upsertContact(address: string): Promise<void>;
  // Told of every send that left the queue.
  settled(id: string, outcome: 'sent' | 'failed' | 'undone', error?: string): void;
}

const notWired = async (): Promise<never> => {
  throw new Error('the composer send is not wired');
};

let deps: DeliveryDeps = {
  sendEmail: notWired,
  deleteDraft: notWired,
  dropQueuedDraft: notWired,
  archiveThread: notWired,
  sendAndArchive: () => false,
  upsertContact: notWired,
  settled: () => {},
};

export function setDeliveryDeps(parts: Partial<DeliveryDeps>): () => void {
  const previous = deps;
  deps = { ...deps, ...parts };
  return () => {
    deps = previous;
  };
}

export const sendQueue = createStore<SendQueueState>()(() => ({ pending: [], failures: [] }));

const timers = new Map<string, ReturnType<typeof setTimeout>>();

// A send made from a place that can take its text back itself (the inline
// reply under a thread) registers here; Undo and a failure give the text to
// it instead of opening the composer. Gone when that place goes away.
type InPlaceRestorer = (fields: ReopenFields) => boolean;
const restorers = new Map<string, InPlaceRestorer>();

export function setInPlaceRestorer(id: string, restorer: InPlaceRestorer): () => void {
  restorers.set(id, restorer);
  return () => {
    if (restorers.get(id) === restorer) restorers.delete(id);
  };
}

// True when the place the send came from took the text back.
export function restoreInPlace(id: string, fields: ReopenFields): boolean {
  const restorer = restorers.get(id);
  return restorer ? restorer(fields) : false;
}

const removePending = (id: string, remote = false) =>
  sendQueue.setState((s) => ({ pending: s.pending.filter((p) => p.id !== id || p.remote !== remote) }));

export function newestTimer(): ReturnType<typeof setTimeout> | null {
  const newest = sendQueue.getState().pending.at(-1);
  return newest ? (timers.get(newest.id) ?? null) : null;
}

// The delivery after the delay: only a result with `success` (sent, or
// queued offline) deletes the draft, archives and counts the recipients.
export async function deliver(send: SendRequest): Promise<void> {
  let outcome: 'sent' | 'failed' = 'failed';
  let error: string | undefined;
  try {
    const result = await deps.sendEmail(send.accountId, send.raw, send.threadId);
    if (result.success) {
      outcome = 'sent';
      if (send.draftId) await deps.deleteDraft(send.accountId, send.draftId).catch(() => {});
      if (send.queuedDraftOperation) await deps.dropQueuedDraft(send.queuedDraftOperation).catch(() => {});
      if (deps.sendAndArchive() && send.threadId) await deps.archiveThread(send.accountId, send.threadId).catch(() => {});
      for (const address of [...send.to, ...send.cc, ...send.bcc]) await deps.upsertContact(address);
    } else {
      error = result.error ?? 'Unknown error';
      console.error('Failed to send email:', error);
    }
  } catch (e) {
    console.error('Failed to send email:', e);
    if (outcome === 'failed') error = e instanceof Error ? e.message : String(e);
  } finally {
    timers.delete(send.id);
    removePending(send.id);
    if (outcome === 'failed' && error !== undefined) {
      const failed: FailedSend = { id: send.id, error, reopen: send.reopen };
      sendQueue.setState((s) => ({ failures: [...s.failures, failed] }));
      restoreInPlace(send.id, send.reopen);
    }
    if (outcome === 'sent') restorers.delete(send.id);
    deps.settled(send.id, outcome, error);
  }
}

// Starts the delay; with none, the delivery starts at once and is not awaited.
export function scheduleSend(send: SendRequest, delayMs: number): void {
  sendQueue.setState((s) => ({ pending: [...s.pending, { ...send, remote: false }] }));
  if (delayMs > 0) timers.set(send.id, setTimeout(() => void deliver(send), delayMs));
  else void deliver(send);
}

// A send that another window holds, shown here until that window settles it.
export function trackRemoteSend(send: SendRequest): void {
  sendQueue.setState((s) => ({ pending: [...s.pending, { ...send, remote: true }] }));
}

// Cancels a send still waiting here; false when it is not (already
// delivering, or unknown).
export function cancelSend(id: string): boolean {
  const timer = timers.get(id);
  if (timer === undefined) return false;
  clearTimeout(timer);
  timers.delete(id);
  removePending(id);
  deps.settled(id, 'undone');
  return true;
}

export function settleRemoteSend(id: string, outcome: 'sent' | 'failed' | 'undone', error?: string): PendingSend | null {
  const record = sendQueue.getState().pending.find((p) => p.id === id && p.remote) ?? null;
  if (!record) return null;
  removePending(id, true);
  if (outcome === 'failed') {
    const failed: FailedSend = { id, error: error ?? 'Unknown error', reopen: record.reopen };
    sendQueue.setState((s) => ({ failures: [...s.failures, failed] }));
  }
  return record;
}

export const newestPending = (): PendingSend | null => sendQueue.getState().pending.at(-1) ?? null;

export function dismissFailure(id: string): FailedSend | null {
  const record = sendQueue.getState().failures.find((f) => f.id === id) ?? null;
  sendQueue.setState((s) => ({ failures: s.failures.filter((f) => f.id !== id) }));
  return record;
}

export function resetSendQueueForTests(): void {
  for (const timer of timers.values()) clearTimeout(timer);
  timers.clear();
  restorers.clear();
  sendQueue.setState({ pending: [], failures: [] });
}
