// What Reply, Reply all and Forward put into the composer, from the message
// answered (the newest of the thread, or the one right-clicked).
import type { ComposerRequest } from '../viewFrame';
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

// Repeats are compared ignoring case: an address is one mailbox however a
// header spelled it.
function withoutRepeats(addresses: readonly string[]): string[] {
  const seen = new Set<string>();
  return addresses.filter((a) => {
    const key = a.toLowerCase();
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export function buildReplyRequest(m: ReplySource, mode: ReplyMode, quote: QuoteOptions): ComposerRequest {
  const subject = m.subject ?? '';
  const base = { threadId: m.thread_id, inReplyToMessageId: m.id };
  if (mode === 'forward') {
    return { ...base, mode, to: [], subject: `Fwd: ${subject}`, bodyHtml: quoteForForward(m, quote) };
  }
  const reply = replyAddress(m);
  const to = mode === 'reply' ? (reply ? [reply] : []) : withoutRepeats([...(reply ? [reply] : []), ...entries(m.to_addresses)]);
  const request: ComposerRequest = { ...base, mode, to, subject: `Re: ${subject}`, bodyHtml: quoteForReply(m, quote) };
  if (mode === 'replyAll') request.cc = entries(m.cc_addresses);
  return request;
}
