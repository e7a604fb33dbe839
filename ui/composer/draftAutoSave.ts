// Keeps the message in the composer saved as a draft of the account: 3 s
// after the last change the whole message is built and the account's draft
// created or replaced through the email-action executor. One set of state
// per window, as there is one composer per window.
//
// Saves never overlap: one that falls due while another runs starts after
// it, with the store as it is then, so a draft the first save created is
// updated, not created twice. Offline, the first save queues one draft
// creation and later saves rewrite that queued row.
import { useAccountStore } from '../store/accountStore';
import { useComposerStore, type ComposerState } from '../frame/stores/composerStore';
import { buildRawEmail } from './mimeBuilder';
import type { ComposerAttachment } from './attachments';

export const AUTOSAVE_DELAY_MS = 3000;

export interface DraftResult {
  success: boolean;
  queued?: boolean;
  data?: unknown;
  error?: string;
}

export interface DraftDeps {
  createDraft(accountId: string, raw: string, threadId: string | null): Promise<DraftResult>;
  updateDraft(accountId: string, draftId: string, raw: string, threadId: string | null): Promise<DraftResult>;
  findQueuedDraft(accountId: string, raw: string, threadId: string | null): Promise<string | null>;
  replaceQueuedDraft(operationId: string, raw: string, threadId: string | null): Promise<boolean>;
  dropQueuedDraft(operationId: string): Promise<boolean>;
}

const notWired = async (): Promise<never> => {
  throw new Error('draft saving is not wired');
};

let deps: DraftDeps = {
  createDraft: notWired,
  updateDraft: notWired,
  findQueuedDraft: notWired,
  replaceQueuedDraft: notWired,
  dropQueuedDraft: notWired,
};

export function setDraftDeps(parts: Partial<DraftDeps>): () => void {
  const previous = deps;
  deps = { ...deps, ...parts };
  return () => {
    deps = previous;
  };
}

let timer: ReturnType<typeof setTimeout> | null = null;
let unsubscribe: (() => void) | null = null;
let accountId: string | null = null;
// The offline queue's row of this message's draft, while it waits there.
let queuedOperation: string | null = null;
let running: Promise<boolean> = Promise.resolve(false);

// Opening or closing a message resets its save time; from then on the queued
// row, if any, belongs to the message that was left (it stays a draft in the
// queue) and is not rewritten by the next one.
useComposerStore.subscribe((state, previous) => {
  if ((state.lastSavedAt === null && previous.lastSavedAt !== null) || state.openCount !== previous.openCount) queuedOperation = null;
});

const WATCHED = ['bodyHtml', 'subject', 'to', 'cc', 'bcc', 'attachments'] as const;

export function startDraftAutoSave(account: string): void {
  stopDraftAutoSave();
  accountId = account;
  unsubscribe = useComposerStore.subscribe((state, previous) => {
    if (!state.isOpen) return;
    if (WATCHED.some((key) => state[key] !== previous[key])) scheduleDraftSave();
  });
}

export function scheduleDraftSave(): void {
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    void saveDraftNow();
  }, AUTOSAVE_DELAY_MS);
}

// A change made less than 3 s before the stop is not saved.
export function stopDraftAutoSave(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  unsubscribe?.();
  unsubscribe = null;
  accountId = null;
}

// Resolves when the save that is running, if any, has ended.
export function waitForDraftSave(): Promise<void> {
  return running.then(() => undefined);
}

const hasBody = (html: string) => html.replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ').trim() !== '' || /<img\s/i.test(html);

async function saveOnce(account: string | null): Promise<boolean> {
  const state = useComposerStore.getState();
  if (!state.isOpen || account === null) return false;
  const item = useAccountStore.getState().accounts.find((a) => a.id === account);
  if (!item) return false;
  if (!hasBody(state.bodyHtml) && state.subject === '' && state.to.length === 0) return false;
  // The answer belongs to the message it was made for: a message opened in
  // the meantime takes neither its draft id nor its "Draft saved".
  const opening = state.openCount;
  const stillOpen = () => {
    const now = useComposerStore.getState();
    return now.isOpen && now.openCount === opening;
  };
  state.setIsSaving(true);
  try {
    const raw = buildDraft(state, item.email);
    const saved = await storeDraft(account, state.draftId, raw, state.threadId, stillOpen);
    if (saved && stillOpen()) useComposerStore.getState().setLastSavedAt(Date.now());
    return saved;
  } catch (error) {
    console.error('Failed to auto-save draft:', error);
    return false;
  } finally {
    if (stillOpen()) useComposerStore.getState().setIsSaving(false);
  }
}

function buildDraft(state: ComposerState, from: string): string {
  const attachments = state.attachments as ComposerAttachment[];
  return buildRawEmail({
    from,
    to: state.to.length > 0 ? state.to : [''],
    ...(state.cc.length > 0 ? { cc: state.cc } : {}),
    ...(state.bcc.length > 0 ? { bcc: state.bcc } : {}),
    subject: state.subject,
    htmlBody: state.bodyHtml,
    threadId: state.threadId,
    ...(attachments.length > 0
      ? { attachments: attachments.map((a) => ({ filename: a.filename, mimeType: a.mimeType, content: a.content })) }
      : {}),
  });
}

async function storeDraft(
  account: string,
  draftId: string | null,
  raw: string,
  threadId: string | null,
  stillOpen: () => boolean,
): Promise<boolean> {
  if (draftId === null && queuedOperation !== null) {
    if (await deps.replaceQueuedDraft(queuedOperation, raw, threadId)) return true;
    // The replay has taken the row; its draft is the replay's now.
    queuedOperation = null;
  }
  const result = draftId !== null ? await deps.updateDraft(account, draftId, raw, threadId) : await deps.createDraft(account, raw, threadId);
  if (!result.success) {
    console.error('Failed to auto-save draft:', result.error ?? 'Unknown error');
    return false;
  }
  if (!stillOpen()) return true;
  const data = result.data as { draftId?: unknown } | undefined;
  if (typeof data?.draftId === 'string') useComposerStore.getState().setDraftId(data.draftId);
  if (result.queued && draftId === null) {
    const operation = await deps.findQueuedDraft(account, raw, threadId);
    if (stillOpen()) queuedOperation = operation;
  }
  return true;
}

// One save of what the composer holds now; true when the draft was stored
// (or queued offline).
export function saveDraftNow(account: string | null = accountId ?? useAccountStore.getState().activeAccountId): Promise<boolean> {
  const next = running.catch(() => false).then(() => saveOnce(account));
  running = next;
  return next;
}

// Send and Discard: a creation still waiting in the offline queue goes with
// the message (Send drops it once the message is out; Discard at once), so
// it does not come back as a draft after the replay.
export function takeQueuedDraftOperation(): string | null {
  const operation = queuedOperation;
  queuedOperation = null;
  return operation;
}

// A message brought back (Undo, Reopen) keeps its queued draft.
export function adoptQueuedDraftOperation(operation: string | null): void {
  queuedOperation = operation;
}

export async function dropQueuedDraftOperation(operation: string | null = takeQueuedDraftOperation()): Promise<void> {
  if (operation === null) return;
  try {
    await deps.dropQueuedDraft(operation);
  } catch (error) {
    console.error('Failed to auto-save draft:', error);
  }
}
