// Printing a conversation: one document with every message, oldest first,
// made by the message frame writer (sanitised bodies, the document's own
// content policy) in an invisible frame. Remote images are not blocked in
// print. The frame's sandbox admits its own origin (the page writes into it)
// and modals, without which the engine ignores print(); scripts, pop-ups and
// navigation stay off, and nobody can click in an invisible frame anyway.
import { escapeHtml } from '../safety/html';
import { frameDocument, prepareBody } from '../message/frameWriter';
import { quotedBody } from '../message/quotes';

export interface PrintMessage {
  from_name: string | null;
  from_address: string | null;
  to_addresses: string | null;
  date: number;
  body_html: string | null;
  body_text: string | null;
}

export const PRINT_STYLE = [
  'body { font-family: system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; max-width: 800px; margin: 20px auto; color: #333; font-size: 14px; }',
  'h1 { font-size: 18px; }',
  'img { max-width: 100%; }',
  '.print-header { color: #666; font-size: 12px; margin-bottom: 8px; }',
  'hr { border: none; border-top: 1px solid #ddd; margin: 16px 0; }',
].join('\n');

function printSender(m: PrintMessage): string {
  if (m.from_name) return `${escapeHtml(m.from_name)} &lt;${escapeHtml(m.from_address ?? '')}&gt;`;
  return m.from_address ? escapeHtml(m.from_address) : 'Unknown';
}

export function buildPrintBody(subject: string | null, messages: readonly PrintMessage[]): string {
  const blocks = messages.map(
    (m) =>
      '<div class="print-message"><div class="print-header">' +
      `<div>From: ${printSender(m)}</div>` +
      `<div>To: ${escapeHtml(m.to_addresses ?? '')}</div>` +
      `<div>Date: ${escapeHtml(new Date(m.date).toLocaleString())}</div></div>` +
      `<div>${quotedBody(m, { remoteImagesShown: true })}</div></div>`,
  );
  return `<h1>${escapeHtml(subject || '(No subject)')}</h1>${blocks.join('<hr>')}`;
}

export function buildPrintDocument(subject: string | null, messages: readonly PrintMessage[]): string {
  const body = prepareBody(buildPrintBody(subject, messages), 'allowed').html;
  return frameDocument(body, 'allowed', PRINT_STYLE).replace('<head>', `<head><title>${escapeHtml(subject || 'Email')}</title>`);
}

export const PRINT_FRAME_LIFETIME_MS = 1000;
export const PRINT_SANDBOX = 'allow-same-origin allow-modals';

export function printThread(subject: string | null, messages: readonly PrintMessage[]): HTMLIFrameElement | null {
  if (messages.length === 0) return null;
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.dataset.printFrame = '';
  frame.style.cssText = 'position:fixed;width:0;height:0;border:0;visibility:hidden';
  // Before attaching: a document's sandbox is fixed when it is made.
  frame.setAttribute('sandbox', PRINT_SANDBOX);
  document.body.appendChild(frame);
  try {
    const doc = frame.contentDocument;
    if (!doc) throw new Error('printThread: the frame has no document');
    doc.open();
    doc.write(buildPrintDocument(subject, messages));
    doc.close();
    frame.contentWindow?.focus();
    frame.contentWindow?.print();
  } catch (error) {
    console.error('Failed to print:', error);
  }
  setTimeout(() => frame.remove(), PRINT_FRAME_LIFETIME_MS);
  return frame;
}

