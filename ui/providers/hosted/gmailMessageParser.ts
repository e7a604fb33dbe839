// One hosted-mail message in the service's "full" form (a MIME tree with
// base64url bodies) turned into the provider-neutral record both engines
// store, and the sender-authentication headers read into a small verdict.
// Pure: no network, no database. Bodies that are not base64 make the parse
// fail; the caller decides what that costs (the sync passes over the thread
// and fetches it again later).
import { hostedProviderTrusts, trustedAuthHeader } from '../authServId';
import type { ParsedAttachment, ParsedMessage } from '../mailTypes';

export interface GmailHeader {
  name: string;
  value: string;
}

export interface GmailMessagePart {
  partId?: string;
  mimeType?: string;
  filename?: string;
  headers?: GmailHeader[];
  body?: { data?: string; attachmentId?: string; size?: number };
  parts?: GmailMessagePart[];
}

export interface GmailMessage {
  id: string;
  threadId: string;
  labelIds?: string[];
  snippet?: string;
  internalDate?: string;
  sizeEstimate?: number;
  historyId?: string;
  payload?: GmailMessagePart;
}

export interface AuthVerdictPart {
  result: string;
  detail: string | null;
}

export type AuthAggregate = 'pass' | 'fail' | 'warning' | 'unknown';

export interface AuthVerdict {
  spf: AuthVerdictPart;
  dkim: AuthVerdictPart;
  dmarc: AuthVerdictPart;
  aggregate: AuthAggregate;
}

export function getHeaderValue(headers: readonly GmailHeader[] | undefined, name: string): string | null {
  const wanted = name.toLowerCase();
  const found = headers?.find((h) => h.name.toLowerCase() === wanted);
  return found ? found.value : null;
}

export function parseFromHeader(text: string | null): { name: string | null; address: string | null } {
  if (!text) return { name: null, address: null };
  const match = /^"?([^"<]*)"?\s*<([^>]*)>$/.exec(text);
  if (match) {
    const name = match[1].trim() || null;
    const address = match[2].trim() || null;
    return { name: name === address ? null : name, address };
  }
  return { name: null, address: text.trim() };
}

export function findBodyData(part: GmailMessagePart | undefined, mimeType: string): string | null {
  if (!part) return null;
  if (part.mimeType === mimeType && part.body?.data) return part.body.data;
  for (const child of part.parts ?? []) {
    const found = findBodyData(child, mimeType);
    if (found !== null) return found;
  }
  return null;
}

const stripBrackets = (value: string) => value.replace(/[<>]/g, '');

export function collectAttachments(root: GmailMessagePart | undefined): ParsedAttachment[] {
  const found: ParsedAttachment[] = [];
  const visit = (part: GmailMessagePart) => {
    const attachmentId = part.body?.attachmentId;
    const contentIdHeader = getHeaderValue(part.headers, 'Content-ID');
    const filename = part.filename ?? '';
    if (attachmentId && (filename !== '' || (contentIdHeader ?? '') !== '')) {
      const contentId = contentIdHeader ? stripBrackets(contentIdHeader) : null;
      const disposition = (getHeaderValue(part.headers, 'Content-Disposition') ?? '').toLowerCase();
      found.push({
        filename: filename !== '' ? filename : contentId || 'inline',
        mimeType: part.mimeType ?? 'application/octet-stream',
        size: part.body?.size ?? 0,
        gmailAttachmentId: attachmentId,
        contentId,
        isInline: disposition.startsWith('inline') && filename === '',
      });
    }
    for (const child of part.parts ?? []) visit(child);
  };
  if (root) visit(root);
  return found;
}

// The declared character set is not consulted: UTF-8 when the bytes are
// UTF-8, else one character per byte (Latin-1).
export function decodeBase64UrlUtf8(text: string): string {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return binary;
  }
}

const unfold = (text: string) => text.replace(/\r?\n[ \t]*/g, ' ');

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function verdictPart(word: string, detail: string | undefined): AuthVerdictPart {
  return { result: word.toLowerCase(), detail: detail === undefined ? null : detail.trim() };
}

export function parseAuthValue(text: string, method: string): AuthVerdictPart | null {
  const pattern = new RegExp(`${escapeRegExp(method)}\\s*=\\s*(\\w+)(?:\\s*\\(([^)]*)\\))?`, 'i');
  const match = pattern.exec(unfold(text));
  return match ? verdictPart(match[1], match[2]) : null;
}

export function parseReceivedSpf(text: string): AuthVerdictPart | null {
  const match = /^(\w+)(?:\s*\(([^)]*)\))?/.exec(unfold(text).trim());
  return match ? verdictPart(match[1], match[2]) : null;
}

function parseDkim(text: string): AuthVerdictPart | null {
  const all = [...unfold(text).matchAll(/dkim\s*=\s*(\w+)(?:\s*\(([^)]*)\))?/gi)].map((m) => verdictPart(m[1], m[2]));
  if (all.length === 0) return null;
  return all.find((p) => p.result === 'pass') ?? all[0];
}

export function aggregateAuthResult(spf: AuthVerdictPart, dkim: AuthVerdictPart, dmarc: AuthVerdictPart): AuthAggregate {
  const failed = (p: AuthVerdictPart) => p.result === 'fail' || p.result === 'hardfail';
  if (dmarc.result === 'pass') return 'pass';
  if (dmarc.result === 'fail' || (failed(spf) && failed(dkim))) return 'fail';
  if (spf.result === 'unknown' && dkim.result === 'unknown' && dmarc.result === 'unknown') return 'unknown';
  if (spf.result === 'pass' && dkim.result === 'pass' && dmarc.result === 'unknown') return 'pass';
  return 'warning';
}

const UNKNOWN: AuthVerdictPart = { result: 'unknown', detail: null };

export function parseAuthenticationResults(headers: readonly GmailHeader[] | undefined): AuthVerdict | null {
  // The topmost of each (the provider's own, when it is there), and only
  // under the provider's id: one further down is the sender's to write.
  const auth =
    trustedAuthHeader(getHeaderValue(headers, 'authentication-results'), hostedProviderTrusts) ??
    trustedAuthHeader(getHeaderValue(headers, 'arc-authentication-results'), hostedProviderTrusts);
  const receivedSpf = getHeaderValue(headers, 'received-spf');
  if (auth === null && receivedSpf === null) return null;
  let spf = UNKNOWN;
  let dkim = UNKNOWN;
  let dmarc = UNKNOWN;
  if (auth !== null) {
    spf = parseAuthValue(auth, 'spf') ?? UNKNOWN;
    dkim = parseDkim(auth) ?? UNKNOWN;
    dmarc = parseAuthValue(auth, 'dmarc') ?? UNKNOWN;
  } else if (receivedSpf !== null) {
    spf = parseReceivedSpf(receivedSpf) ?? UNKNOWN;
  }
  // Built key by key: the stored text keeps this order.
  return { spf, dkim, dmarc, aggregate: aggregateAuthResult(spf, dkim, dmarc) };
}

export function parseGmailMessage(message: GmailMessage): ParsedMessage {
  // Read and unread, starred, inbox: all of it comes from the label list, so
  // a message without one cannot be stored truthfully.
  if (!Array.isArray(message.labelIds)) throw new Error(`Message ${message.id} has no label list`);
  const labelIds = message.labelIds;
  const payload = message.payload;
  const headers = payload?.headers;
  const from = parseFromHeader(getHeaderValue(headers, 'From'));
  const html = findBodyData(payload, 'text/html');
  const text = findBodyData(payload, 'text/plain');
  const attachments = collectAttachments(payload);
  const date = Number.parseInt(message.internalDate ?? '0', 10) || 0;
  const verdict = parseAuthenticationResults(headers);
  return {
    id: message.id,
    threadId: message.threadId,
    fromAddress: from.address,
    fromName: from.name,
    toAddresses: getHeaderValue(headers, 'To'),
    ccAddresses: getHeaderValue(headers, 'Cc'),
    bccAddresses: getHeaderValue(headers, 'Bcc'),
    replyTo: getHeaderValue(headers, 'Reply-To'),
    subject: getHeaderValue(headers, 'Subject'),
    snippet: message.snippet ?? '',
    date,
    internalDate: date,
    isRead: !labelIds.includes('UNREAD'),
    isStarred: labelIds.includes('STARRED'),
    bodyHtml: html === null ? null : decodeBase64UrlUtf8(html),
    bodyText: text === null ? null : decodeBase64UrlUtf8(text),
    rawSize: message.sizeEstimate ?? 0,
    labelIds,
    hasAttachments: attachments.length > 0,
    attachments,
    listUnsubscribe: getHeaderValue(headers, 'List-Unsubscribe'),
    listUnsubscribePost: getHeaderValue(headers, 'List-Unsubscribe-Post'),
    authResults: verdict === null ? null : JSON.stringify(verdict),
  };
}
