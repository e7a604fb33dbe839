// The quoted text a reply or forward starts with. One module serves the
// reading pane, the context menus and the composer.
//
// Remote images in the quoted body load in the composer as soon as it opens,
// so they are carried only where the view itself shows them (the user loaded
// them, or the sender is on the allow-list); otherwise they stay blocked.
import { blockRemoteImages, escapeHtml, sanitizeHtml } from '../safety/html';
import { prepareBody } from './frameWriter';

export interface QuoteMessage {
  from_name: string | null;
  from_address: string | null;
  date: number;
  subject: string | null;
  to_addresses: string | null;
  body_html: string | null;
  body_text: string | null;
}

export interface QuoteOptions {
  remoteImagesShown: boolean;
}

export const QUOTE_STYLE = 'border-left:2px solid #ccc;padding-left:12px;margin-left:0;color:#666';

const dateText = (ms: number) => new Date(ms).toLocaleString();

export function quotedBody(m: Pick<QuoteMessage, 'body_html' | 'body_text'>, options: QuoteOptions): string {
  if (m.body_html) {
    const safe = sanitizeHtml(m.body_html);
    // Blocked as the body frame blocks it: images, CSS addresses and style
    // sheets alike, each image keeping its address as data-blocked-src.
    return options.remoteImagesShown ? safe : prepareBody(blockRemoteImages(safe), 'blocked').html;
  }
  return escapeHtml(m.body_text ?? '');
}

export function quoteSender(m: Pick<QuoteMessage, 'from_name' | 'from_address'>): string {
  if (m.from_name) return `${escapeHtml(m.from_name)} &lt;${escapeHtml(m.from_address ?? '')}&gt;`;
  return m.from_address ? escapeHtml(m.from_address) : 'Unknown';
}

export function buildReplyQuote(m: QuoteMessage, options: QuoteOptions): string {
  return (
    `<br><br><div style="${QUOTE_STYLE}">On ${escapeHtml(dateText(m.date))}, ${quoteSender(m)} wrote:<br>` +
    `${quotedBody(m, options)}</div>`
  );
}

export function buildForwardQuote(m: QuoteMessage, options: QuoteOptions): string {
  return (
    '<br><br>---------- Forwarded message ---------<br>' +
    `From: ${escapeHtml(m.from_name ?? '')} &lt;${escapeHtml(m.from_address ?? '')}&gt;<br>` +
    `Date: ${escapeHtml(dateText(m.date))}<br>` +
    `Subject: ${escapeHtml(m.subject ?? '')}<br>` +
    `To: ${escapeHtml(m.to_addresses ?? '')}<br><br>` +
    quotedBody(m, options)
  );
}

export const quoteForReply = buildReplyQuote;
export const quoteForForward = buildForwardQuote;
