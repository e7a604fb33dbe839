// What Reply, Reply all and Forward put into the composer, from the message
// answered (the newest of the thread, or the one right-clicked).
import type { ComposerRequest } from '../viewFrame';
import { bareAddress, mailbox, sameAddress } from './addresses';
import { quoteForForward, quoteForReply, type QuoteMessage, type QuoteOptions } from '../message/quotes';

export interface ReplySource extends QuoteMessage {
  id: string;
  thread_id: string;
  reply_to: string | null;
  cc_addresses: string | null;
}

export type ReplyMode = 'reply' | 'replyAll' | 'forward';

const entries = (list: string | null | undefined) =>
  (list ?? '')
    .split(',')
    .map((a) => a.trim())
    .filter((a) => a !== '');

export function replyAddress(m: Pick<ReplySource, 'reply_to' | 'from_address'>): string | null {
  return m.reply_to?.trim() || m.from_address?.trim() || null;
}

// Whom a reply goes to, with the sender's name when the reply goes to the
// sender: Reply-To as the message gave it, else "Name <from>".
function replyRecipient(m: Pick<ReplySource, 'reply_to' | 'from_address' | 'from_name'>): string | null {
  const replyTo = m.reply_to?.trim();
  if (replyTo) return replyTo;
  const from = m.from_address?.trim();
  return from ? mailbox(m.from_name, from) : null;
}

// Repeats are compared by address, ignoring case: an address is one
// mailbox however a header spelled it.
function withoutRepeats(addresses: readonly string[]): string[] {
  const seen = new Set<string>();
  return addresses.filter((a) => {
    const key = bareAddress(a).toLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// "Re: " or "Fwd: " once: a subject that already begins with it (compared
// with case) keeps it as it is.
export function replySubject(subject: string | null, mode: ReplyMode): string {
  const text = subject ?? '';
  const prefix = mode === 'forward' ? 'Fwd:' : 'Re:';
  return text.startsWith(prefix) ? text : `${prefix} ${text}`;
}

// Reply all leaves out the user's own address (`ownAddress`, the account's)
// from To and Cc.
export function buildReplyRequest(m: ReplySource, mode: ReplyMode, quote: QuoteOptions, ownAddress = ''): ComposerRequest {
  const base = { threadId: m.thread_id, inReplyToMessageId: m.id };
  const subject = replySubject(m.subject, mode);
  if (mode === 'forward') {
    return { ...base, mode, to: [], subject, bodyHtml: quoteForForward(m, quote) };
  }
  const reply = replyRecipient(m);
  const notOwn = (a: string) => ownAddress === '' || !sameAddress(a, ownAddress);
  const to =
    mode === 'reply' ? (reply ? [reply] : []) : withoutRepeats([...(reply ? [reply] : []), ...entries(m.to_addresses)]).filter(notOwn);
  const request: ComposerRequest = { ...base, mode, to, subject, bodyHtml: quoteForReply(m, quote) };
  if (mode === 'replyAll') request.cc = entries(m.cc_addresses).filter(notOwn);
  return request;
}
