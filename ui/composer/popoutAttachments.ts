// Files cannot travel in a window's address. A message popped out with files
// goes as a saved draft, and the window it leaves offers the files to the
// new window by event; the new window asks for them by the draft's id as it
// opens, before its first save, so the draft it saves keeps them.
import { emit, listen } from '../shell/event';
import { currentWindowLabel } from '../shell/window';
import { isComposerAttachment, portable, type ComposerAttachment } from './attachments';

export const REQUEST_EVENT = 'composer-attachments-request';
export const OFFER_EVENT = 'composer-attachments';
export const OFFER_KEEP_MS = 120_000;
export const REQUEST_WAIT_MS = 5000;

const offered = new Map<string, ComposerAttachment[]>();
let answering: Promise<() => void> | null = null;

export function offerAttachments(draftId: string, attachments: ComposerAttachment[]): void {
  offered.set(draftId, attachments.map(portable));
  setTimeout(() => offered.delete(draftId), OFFER_KEEP_MS);
  answering ??= listen<unknown>(REQUEST_EVENT, (payload) => {
    const p = payload as { draftId?: unknown; from?: unknown } | null;
    if (typeof p?.draftId !== 'string' || typeof p.from !== 'string') return;
    const files = offered.get(p.draftId);
    if (!files) return;
    offered.delete(p.draftId);
    void emit(OFFER_EVENT, { draftId: p.draftId, to: p.from, attachments: files }).catch((e) =>
      console.error('Failed to pop out composer:', e),
    );
  });
}

// The files offered for this draft, or none when no window answers in time.
export async function requestAttachments(draftId: string, waitMs = REQUEST_WAIT_MS): Promise<ComposerAttachment[]> {
  const own = currentWindowLabel();
  let settle: (files: ComposerAttachment[]) => void = () => {};
  const answer = new Promise<ComposerAttachment[]>((resolve) => (settle = resolve));
  const stop = await listen<unknown>(OFFER_EVENT, (payload) => {
    const p = payload as { draftId?: unknown; to?: unknown; attachments?: unknown } | null;
    if (p?.draftId !== draftId || p.to !== own || !Array.isArray(p.attachments)) return;
    settle(p.attachments.filter(isComposerAttachment));
  });
  const timer = setTimeout(() => settle([]), waitMs);
  try {
    await emit(REQUEST_EVENT, { draftId, from: own });
    return await answer;
  } finally {
    clearTimeout(timer);
    stop();
  }
}
