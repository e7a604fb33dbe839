// Labels, addresses and query strings of the pop-out windows.
import type { ComposerMode } from '../stores/composerStore';

export const THREAD_WINDOW = { width: 800, height: 700 } as const;
export const COMPOSER_WINDOW = { width: 700, height: 650 } as const;

const unsafe = /[^A-Za-z0-9_-]/g;

// The account is part of the label: the same conversation id in two
// accounts is two conversations, each with its own window.
export function threadWindowLabel(accountId: string, threadId: string): string {
  return `thread-${accountId.replace(unsafe, '_')}-${threadId.replace(unsafe, '_')}`;
}

export function threadWindowUrl(accountId: string, threadId: string): string {
  return `index.html?thread=${encodeURIComponent(threadId)}&account=${encodeURIComponent(accountId)}`;
}

export function encodeBody(html: string): string {
  const bytes = new TextEncoder().encode(html);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// "" for text that is not base64 of UTF-8.
export function decodeBody(encoded: string | null): string {
  if (!encoded) return '';
  try {
    const binary = atob(encoded);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return '';
  }
}

export interface ComposerWindowFields {
  account: string | null;
  mode: ComposerMode;
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  bodyHtml: string;
  threadId: string | null;
  inReplyToMessageId: string | null;
  draftId: string | null;
  fromEmail: string | null;
}

const MODES: readonly ComposerMode[] = ['new', 'reply', 'replyAll', 'forward'];

export function composerWindowQuery(f: ComposerWindowFields): string {
  const q = new URLSearchParams();
  q.set('compose', 'true');
  q.set('account', f.account ?? '');
  q.set('mode', f.mode);
  if (f.to.length) q.set('to', f.to.join(','));
  if (f.cc.length) q.set('cc', f.cc.join(','));
  if (f.bcc.length) q.set('bcc', f.bcc.join(','));
  if (f.subject) q.set('subject', f.subject);
  if (f.threadId) q.set('threadId', f.threadId);
  if (f.inReplyToMessageId) q.set('inReplyToMessageId', f.inReplyToMessageId);
  if (f.draftId) q.set('draftId', f.draftId);
  if (f.fromEmail) q.set('fromEmail', f.fromEmail);
  if (f.bodyHtml) q.set('body', encodeBody(f.bodyHtml));
  return q.toString();
}

const list = (v: string | null) => (v ? v.split(',').filter((a) => a !== '') : []);

export function readComposerWindowQuery(search: string): ComposerWindowFields {
  const q = new URLSearchParams(search);
  const mode = q.get('mode') as ComposerMode | null;
  return {
    account: q.get('account') || null,
    mode: mode && MODES.includes(mode) ? mode : 'new',
    to: list(q.get('to')),
    cc: list(q.get('cc')),
    bcc: list(q.get('bcc')),
    subject: q.get('subject') ?? '',
    bodyHtml: decodeBody(q.get('body')),
    threadId: q.get('threadId'),
    inReplyToMessageId: q.get('inReplyToMessageId'),
    draftId: q.get('draftId'),
    fromEmail: q.get('fromEmail'),
  };
}
