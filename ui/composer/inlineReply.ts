// What the inline reply under a thread sends: its recipients and subject
// from the last message, and the hand-over to the send queue with the
// account's undo delay. No React.
import type { MessageRow } from '../store/messages';
import { replyThreading, SIGNATURE_BLOCK_OPEN } from './composerActions';
import { mailbox, sameAddress } from '../views/thread/addresses';
import { buildRawEmail } from './mimeBuilder';
import { scheduleSend, setInPlaceRestorer, type ReopenFields, type SendRequest } from './sendQueue';

export type InlineMode = 'reply' | 'replyAll' | 'forward';

export interface InlineRecipients {
  to: string[];
  cc: string[];
}

const parts = (joined: string | null) =>
  (joined ?? '')
    .split(',')
    .map((a) => a.trim())
    .filter((a) => a !== '');

const same = sameAddress;

export function inlineRecipients(last: MessageRow | undefined, mode: InlineMode, ownAddress: string): InlineRecipients {
  if (!last || mode === 'forward') return { to: [], cc: [] };
  const replyAddress = last.reply_to?.trim() || last.from_address?.trim() || '';
  const first = replyAddress ? [replyAddress] : [];
  if (mode === 'reply') return { to: first, cc: [] };
  const to: string[] = [];
  for (const address of [...first, ...parts(last.to_addresses)]) {
    if (same(address, ownAddress) || to.some((t) => same(t, address))) continue;
    to.push(address);
  }
  // Cc keeps every entry but the user's own address.
  const cc = parts(last.cc_addresses).filter((a) => !same(a, ownAddress));
  return { to, cc };
}

export function inlineSubject(subject: string | null, mode: InlineMode): string {
  const text = subject ?? '';
  if (mode === 'forward') return text.startsWith('Fwd:') ? text : `Fwd: ${text}`;
  return text.startsWith('Re:') ? text : `Re: ${text}`;
}

export interface InlineSendInput {
  accountId: string;
  ownAddress: string;
  // The account's display name, for the From header.
  ownName?: string | null;
  threadId: string;
  last: MessageRow;
  mode: InlineMode;
  bodyHtml: string;
  signatureHtml: string;
  delayMs: number;
  // Takes the text back after Undo or a failure; false when it could not.
  restore(fields: ReopenFields): boolean;
  // Called once the message is built, just before the queue takes it, so
  // the editor is cleared before a send without delay can fail and give
  // the text back.
  handingOver(): void;
}

export interface InlineSendDeps {
  replyThreading: typeof replyThreading;
}

// Builds the message and hands it to the send queue; returns the send's id.
export async function sendInlineReply(input: InlineSendInput, deps: InlineSendDeps = { replyThreading }): Promise<string> {
  const { to, cc } = inlineRecipients(input.last, input.mode, input.ownAddress);
  if (to.length === 0) throw new Error('the inline reply has no recipient');
  const subject = inlineSubject(input.last.subject, input.mode);
  const body = input.signatureHtml ? `${input.bodyHtml}${SIGNATURE_BLOCK_OPEN}${input.signatureHtml}</div>` : input.bodyHtml;
  const threading = await deps.replyThreading(input.accountId, input.last.id).catch((error) => {
    console.warn('The replied message could not be read:', error);
    return {};
  });
  const raw = buildRawEmail({
    from: mailbox(input.ownName, input.ownAddress),
    to,
    ...(cc.length > 0 ? { cc } : {}),
    subject,
    htmlBody: body,
    ...threading,
    threadId: input.threadId,
  });
  const request: SendRequest = {
    id: crypto.randomUUID(),
    accountId: input.accountId,
    raw,
    threadId: input.threadId,
    draftId: null,
    queuedDraftOperation: null,
    to,
    cc,
    bcc: [],
    reopen: {
      mode: input.mode,
      to,
      cc,
      bcc: [],
      subject,
      // The text as written, without the signature the send added.
      bodyHtml: input.bodyHtml,
      threadId: input.threadId,
      inReplyToMessageId: input.last.id,
      draftId: null,
      fromEmail: null,
      attachments: [],
    },
  };
  setInPlaceRestorer(request.id, input.restore);
  input.handingOver();
  scheduleSend(request, input.delayMs);
  return request.id;
}
