// The archive viewer's texts: reply and forward bodies, proposed file names
// and the banners. Archived mail is outside input: every value it supplies
// is escaped before it joins HTML, and every name it proposes for a file is
// reduced to a plain base name.
import { escapeHtml } from '../../views/safety/html';
import type { ArchiveVerification } from '../archive/types';

export interface ArchivedAddress {
  name?: string | null;
  address?: string | null;
}

export interface QuotedMessage {
  subject?: string | null;
  snippet?: string | null;
  from?: ArchivedAddress | null;
  to?: readonly ArchivedAddress[] | null;
  date?: number | null;
}

export function formatDateTime(ms: number | null | undefined): string {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '';
  return new Date(ms).toLocaleString();
}

export function replySubject(subject: string | null | undefined): string {
  const s = subject ?? '';
  return s.toLowerCase().startsWith('re:') ? s : `Re: ${s}`;
}

export function forwardSubject(subject: string | null | undefined): string {
  const s = subject ?? '';
  return s.toLowerCase().startsWith('fwd:') ? s : `Fwd: ${s}`;
}

// What the quote holds: the snippet, else the decoded text of the message.
// Plain text either way: escaped, line breaks kept.
function quotedText(message: QuotedMessage, fallbackText: string | null | undefined): string {
  const text = message.snippet ? message.snippet : (fallbackText ?? '');
  return escapeHtml(text).replace(/\r?\n/g, '<br>');
}

const QUOTE_STYLE = 'margin:0 0 0 0.8ex;border-left:1px solid #ccc;padding-left:1ex';

export function replyBody(message: QuotedMessage, fallbackText?: string | null): string {
  const who = message.from?.name || message.from?.address || '';
  return (
    '<br><br><div class="gmail_quote">' +
    `On ${escapeHtml(formatDateTime(message.date))}, ${escapeHtml(who)} wrote:<br>` +
    `<blockquote style="${QUOTE_STYLE}">${quotedText(message, fallbackText)}</blockquote></div>`
  );
}

export function forwardBody(message: QuotedMessage, fallbackText?: string | null): string {
  const from = `${message.from?.name ?? ''} <${message.from?.address ?? ''}>`;
  const to = (message.to ?? []).map((r) => r.address ?? '').join(', ');
  return (
    '<br><br><div class="gmail_quote">---------- Forwarded message ---------<br>' +
    `From: ${escapeHtml(from)}<br>` +
    `Date: ${escapeHtml(formatDateTime(message.date))}<br>` +
    `Subject: ${escapeHtml(message.subject ?? '')}<br>` +
    `To: ${escapeHtml(to)}<br><br>` +
    `${quotedText(message, fallbackText)}</div>`
  );
}

// The name a save dialog proposes for a name taken from an archive: the
// reading pane's rule.
export { safeAttachmentName as safeBaseName } from '../../views/files/attachmentUtils';

export function emlFileName(subject: string | null | undefined): string {
  const base = (subject ? subject : 'message').replace(/[^A-Za-z0-9_-]/g, '_').slice(0, 30);
  return `${base}.eml`;
}

export function verificationText(result: ArchiveVerification): string {
  return result.isValid
    ? `Cryptographic Check Complete: All ${result.totalEntriesChecked} entries matched SHA-256 checksums perfectly.`
    : `Corrupted files detected: ${result.corruptedFiles.join(', ')}`;
}

// Whether a failure to open asks for the passphrase dialog.
export function needsPassphrase(message: string): boolean {
  return message.includes('encrypted') || message.includes('passphrase');
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

export const countText = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function kilobytes(size: number | null | undefined): string {
  return `${((size ?? 0) / 1024).toFixed(1)} KB`;
}

export function archiveDate(createdAt: string | null | undefined): string {
  if (!createdAt) return '';
  const d = new Date(createdAt);
  return Number.isNaN(d.getTime()) ? createdAt : d.toLocaleDateString();
}
