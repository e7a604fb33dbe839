// What the composer's buttons do: Send, Discard, Undo, Reopen. No React.
import { useAccountStore } from '../store/accountStore';
import { insertScheduledEmail } from '../store/scheduledEmails';
import { useComposerStore, type ComposerState } from '../frame/stores/composerStore';
import type { ComposerAttachment } from './attachments';
import { composerHooks } from './composerHooks';
import {
  adoptQueuedDraftOperation,
  dropQueuedDraftOperation,
  stopDraftAutoSave,
  takeQueuedDraftOperation,
  waitForDraftSave,
} from './draftAutoSave';
import { mailbox, sameAddress } from '../views/thread/addresses';
import { buildRawEmail } from './mimeBuilder';
import { handOverSend, undoRemoteSend } from './sendHandover';
import { cancelSend, dismissFailure, newestPending, restoreInPlace, scheduleSend, sendQueue, type FailedSend, type ReopenFields, type SendRequest } from './sendQueue';

export const SIGNATURE_BLOCK_OPEN = '<div style="margin-top:16px;border-top:1px solid #e5e5e5;padding-top:12px">';

export interface ComposeDeps {
  getSetting(key: string): Promise<string | null>;
  sanitizeHtml(html: string): string;
  getReplyHeaders(accountId: string, messageId: string): Promise<{ message_id_header: string | null; references_header: string | null } | null>;
  deleteDraft(accountId: string, draftId: string): Promise<unknown>;
}

const notWired = async (): Promise<never> => {
  throw new Error('the composer is not wired');
};

let deps: ComposeDeps = { getSetting: notWired, sanitizeHtml: () => '', getReplyHeaders: notWired, deleteDraft: notWired };

export function setComposeDeps(parts: Partial<ComposeDeps>): void {
  deps = { ...deps, ...parts };
}

// One Send at a time per composer: set while a send is being prepared.
let preparing = false;

export function composedBody(html: string, signatureHtml: string): string {
  if (signatureHtml === '') return html;
  return `${html}${SIGNATURE_BLOCK_OPEN}${deps.sanitizeHtml(signatureHtml)}</div>`;
}

const bracketed = (id: string) => (id.startsWith('<') ? id : `<${id}>`);

// The replied message's own Message-ID, and its References followed by that
// id. A message stored without the header (hosted mail) gives neither: a
// local id means nothing to the recipient's program.
export async function replyThreading(accountId: string, messageId: string | null): Promise<{ inReplyTo?: string; references?: string }> {
  if (!messageId) return {};
  const headers = await deps.getReplyHeaders(accountId, messageId);
  const own = headers?.message_id_header?.trim();
  if (!own) return {};
  const earlier = (headers?.references_header ?? '').split(/\s+/).filter((id) => id !== '').map(bracketed);
  const id = bracketed(own);
  return { inReplyTo: id, references: [...earlier.filter((r) => r !== id), id].join(' ') };
}

export function reopenFields(state: ComposerState): ReopenFields {
  return {
    mode: state.mode,
    to: state.to,
    cc: state.cc,
    bcc: state.bcc,
    subject: state.subject,
    bodyHtml: state.bodyHtml,
    threadId: state.threadId,
    inReplyToMessageId: state.inReplyToMessageId,
    draftId: state.draftId,
    fromEmail: state.fromEmail,
    attachments: state.attachments as ComposerAttachment[],
  };
}

export async function sendComposed(): Promise<void> {
  const accountId = useAccountStore.getState().activeAccountId;
  const account = useAccountStore.getState().accounts.find((a) => a.id === accountId);
  const start = useComposerStore.getState();
  if (!account || preparing || start.to.length === 0) return;
  preparing = true;
  try {
    stopDraftAutoSave();
    await waitForDraftSave();
    // The draft id as the last save left it.
    const state = useComposerStore.getState();
    if (state.openCount !== start.openCount) return;
    const attachments = state.attachments as ComposerAttachment[];
    const threading = await replyThreading(account.id, state.inReplyToMessageId).catch((error) => {
      console.warn('The replied message could not be read:', error);
      return {};
    });
    const fromAddress = state.fromEmail ?? account.email;
    const raw = buildRawEmail({
      // The account's own address goes out with the name the user gave it.
      from: sameAddress(fromAddress, account.email) ? mailbox(account.displayName, fromAddress) : fromAddress,
      to: state.to,
      ...(state.cc.length > 0 ? { cc: state.cc } : {}),
      ...(state.bcc.length > 0 ? { bcc: state.bcc } : {}),
      subject: state.subject,
      htmlBody: composedBody(state.bodyHtml, state.signatureHtml),
      ...threading,
      threadId: state.threadId,
      ...(attachments.length > 0
        ? { attachments: attachments.map((a) => ({ filename: a.filename, mimeType: a.mimeType, content: a.content })) }
        : {}),
    });
    const seconds = Number.parseInt((await deps.getSetting('undo_send_delay_seconds')) ?? '0', 10);
    const delayMs = Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : 0;
    const queuedDraftOperation = takeQueuedDraftOperation();
    const request: SendRequest = {
      id: crypto.randomUUID(),
      accountId: account.id,
      raw,
      threadId: state.threadId,
      draftId: state.draftId,
      queuedDraftOperation,
      to: state.to,
      cc: state.cc,
      bcc: state.bcc,
      reopen: { ...reopenFields(state), queuedDraftOperation },
    };
    if (!(composerHooks.isComposerWindow() && (await handOverSend(request, delayMs)))) scheduleSend(request, delayMs);
    closeOpening(start.openCount);
  } catch (error) {
    console.error('Failed to send email:', error);
  } finally {
    preparing = false;
  }
}

const joinedOrNull = (list: readonly string[]) => (list.length > 0 ? list.join(', ') : null);

// Stores the message, its files and its From address in one row for the
// main window's job to send at `scheduledAt` (Unix seconds), then drops the
// draft. No undo delay: nothing leaves until the job runs.
export async function scheduleComposed(scheduledAt: number): Promise<boolean> {
  const accountId = useAccountStore.getState().activeAccountId;
  const start = useComposerStore.getState();
  if (!accountId || preparing || start.to.length === 0) return false;
  preparing = true;
  try {
    stopDraftAutoSave();
    await waitForDraftSave();
    const state = useComposerStore.getState();
    const attachments = state.attachments as ComposerAttachment[];
    await insertScheduledEmail({
      accountId,
      toAddresses: state.to.join(', '),
      ccAddresses: joinedOrNull(state.cc),
      bccAddresses: joinedOrNull(state.bcc),
      subject: state.subject,
      bodyHtml: composedBody(state.bodyHtml, state.signatureHtml),
      replyToMessageId: state.inReplyToMessageId,
      threadId: state.threadId,
      scheduledAt,
      signatureId: null,
      fromEmail: state.fromEmail,
      attachments: attachments.map((a) => ({ filename: a.filename, mimeType: a.mimeType, content: a.content })),
    });
    await dropQueuedDraftOperation();
    if (state.draftId) await deps.deleteDraft(accountId, state.draftId).catch(() => {});
    useComposerStore.getState().closeComposer();
    return true;
  } catch (error) {
    console.error('Failed to schedule email:', error);
    return false;
  } finally {
    preparing = false;
  }
}

// The signature under the editor, as it will be sent.
export function signaturePreview(signatureHtml: string): string {
  return signatureHtml === '' ? '' : deps.sanitizeHtml(signatureHtml);
}

// Closes the message once a running save has ended, unless another message
// was opened meanwhile.
function closeOpening(opening: number): void {
  const now = useComposerStore.getState();
  if (now.isOpen && now.openCount === opening) now.closeComposer();
}

export async function discardComposed(): Promise<void> {
  const opening = useComposerStore.getState().openCount;
  stopDraftAutoSave();
  await waitForDraftSave();
  const state = useComposerStore.getState();
  if (state.openCount !== opening) return;
  const accountId = useAccountStore.getState().activeAccountId;
  await dropQueuedDraftOperation();
  if (state.draftId && accountId) await deps.deleteDraft(accountId, state.draftId).catch(() => {});
  closeOpening(opening);
}

// Close: the draft stays as the last save left it; a save still running
// ends first, so its answer lands on this message and no later one.
export async function closeComposed(): Promise<void> {
  const opening = useComposerStore.getState().openCount;
  stopDraftAutoSave();
  await waitForDraftSave();
  closeOpening(opening);
}

// Brings a message back with every field, its files and its draft, by the
// frame's rule for a composer that holds text.
export async function reopenMessage(fields: ReopenFields): Promise<boolean> {
  const opened = await composerHooks.openComposerKeepingText({
    mode: fields.mode,
    to: fields.to,
    cc: fields.cc,
    bcc: fields.bcc,
    subject: fields.subject,
    bodyHtml: fields.bodyHtml,
    threadId: fields.threadId,
    inReplyToMessageId: fields.inReplyToMessageId,
    draftId: fields.draftId,
  });
  if (!opened) return false;
  const store = useComposerStore.getState();
  if (fields.fromEmail) store.setFromEmail(fields.fromEmail);
  for (const attachment of fields.attachments) store.addAttachment(attachment);
  adoptQueuedDraftOperation(fields.queuedDraftOperation ?? null);
  return true;
}

// Cancels the newest waiting send and brings it back.
export async function undoNewestSend(): Promise<void> {
  const newest = newestPending();
  if (!newest) return;
  if (newest.remote) {
    await undoRemoteSend(newest.id);
    return;
  }
  if (cancelSend(newest.id) && !restoreInPlace(newest.id, newest.reopen)) await reopenMessage(newest.reopen);
}

export async function reopenFailedSend(failure: FailedSend): Promise<void> {
  if (restoreInPlace(failure.id, failure.reopen) || (await reopenMessage(failure.reopen))) dismissFailure(failure.id);
}

export const sendsWaiting = () => sendQueue.getState().pending.length;
