// Reading back a message this program built, for the local copy of a sent
// message: its headers and the body the reading pane shows. Pure. Only what
// our own MIME builder writes needs to come out right (multipart trees,
// base64 and quoted-printable parts, UTF-8 or a charset the platform knows);
// anything else falls back to the undecoded text, escaped.

export function decodeBase64UrlText(raw: string): string {
  let text = raw.replace(/-/g, '+').replace(/_/g, '/');
  while (text.length % 4 !== 0) text += '=';
  const binary = atob(text);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder('utf-8').decode(bytes);
}

const headerBlockEnd = (text: string): number => text.indexOf('\r\n\r\n');

// Names lower-cased; a later line of the same name wins.
export function parseRawHeaders(text: string): Record<string, string> {
  const end = headerBlockEnd(text);
  const block = (end >= 0 ? text.slice(0, end) : text).replace(/\r\n[ \t]/g, ' ');
  const headers: Record<string, string> = {};
  for (const line of block.split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  return headers;
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

interface Part {
  headers: Record<string, string>;
  body: string;
}

const splitPart = (text: string): Part => {
  const end = headerBlockEnd(text);
  if (end < 0) return { headers: parseRawHeaders(text), body: '' };
  return { headers: parseRawHeaders(text.slice(0, end)), body: text.slice(end + 4) };
};

// A parameter of a structured header ("boundary", "charset"), quotes taken off.
export function headerParameter(value: string | undefined, name: string): string | null {
  if (!value) return null;
  const match = new RegExp(`;\\s*${name}\\s*=\\s*(?:"([^"]*)"|([^;\\s]+))`, 'i').exec(value);
  return match ? (match[1] ?? match[2]) : null;
}

const mediaType = (part: Part): string => (part.headers['content-type'] ?? 'text/plain').split(';')[0].trim().toLowerCase();

// The text of a message string holds one byte per character only for the
// parts our builder wrote as ASCII transfer encodings; an 8-bit part already
// came out of decodeBase64UrlText as UTF-8 text and is returned as it is.
function decodeBody(part: Part): string {
  const encoding = (part.headers['content-transfer-encoding'] ?? '').toLowerCase();
  const charset = headerParameter(part.headers['content-type'], 'charset') ?? 'utf-8';
  let bytes: Uint8Array;
  if (encoding === 'base64') {
    const binary = atob(part.body.replace(/[^A-Za-z0-9+/=]/g, ''));
    bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  } else if (encoding === 'quoted-printable') {
    const soft = part.body.replace(/=\r?\n/g, '');
    const out: number[] = [];
    for (let i = 0; i < soft.length; i++) {
      const hex = soft.slice(i + 1, i + 3);
      if (soft[i] === '=' && /^[0-9A-Fa-f]{2}$/.test(hex)) {
        out.push(parseInt(hex, 16));
        i += 2;
      } else {
        out.push(...new TextEncoder().encode(soft[i]));
      }
    }
    bytes = Uint8Array.from(out);
  } else {
    return part.body;
  }
  try {
    return new TextDecoder(charset).decode(bytes);
  } catch {
    return new TextDecoder('utf-8').decode(bytes);
  }
}

const MAX_DEPTH = 8;

// The first text/html and the first text/plain leaf that is not an
// attachment, depth first.
function findBodies(part: Part, found: { html?: string; text?: string }, depth = 0): void {
  if (depth > MAX_DEPTH) return;
  const type = mediaType(part);
  if (type.startsWith('multipart/')) {
    const boundary = headerParameter(part.headers['content-type'], 'boundary');
    if (!boundary) return;
    const pieces = part.body.split(`--${boundary}`);
    // Before the first delimiter is the preamble; from "--" on the epilogue.
    for (const piece of pieces.slice(1)) {
      if (piece.startsWith('--')) break;
      findBodies(splitPart(piece.replace(/^[ \t]*\r\n/, '')), found, depth + 1);
    }
    return;
  }
  if (/^\s*attachment/i.test(part.headers['content-disposition'] ?? '')) return;
  if (type === 'text/html' && found.html === undefined) found.html = decodeBody(part);
  else if (type === 'text/plain' && found.text === undefined) found.text = decodeBody(part).replace(/\r\n$/, '');
}

export interface SentBodies {
  // What the reading pane shows: the HTML part, else the text part escaped.
  html: string | null;
  text: string | null;
}

export function sentBodies(message: string): SentBodies {
  if (headerBlockEnd(message) < 0) return { html: null, text: null };
  const found: { html?: string; text?: string } = {};
  try {
    findBodies(splitPart(message), found);
  } catch {
    // A part that does not decode: shown undecoded below.
  }
  const text = found.text ?? null;
  if (found.html !== undefined) return { html: found.html, text };
  if (text !== null) return { html: `<pre style="white-space: pre-wrap">${escapeHtml(text)}</pre>`, text };
  const body = splitPart(message).body;
  return { html: `<pre style="white-space: pre-wrap">${escapeHtml(body)}</pre>`, text: body };
}

export const SNIPPET_LENGTH = 200;

export function snippetOf(text: string | null, html: string | null): string {
  const source = text ?? (html ?? '').replace(/<[^>]*>/g, ' ').replace(/&nbsp;/g, ' ');
  return source.replace(/\s+/g, ' ').trim().slice(0, SNIPPET_LENGTH);
}

// "Name <addr>" → name and address; a bare address has no name.
export function splitFrom(from: string): { name: string | null; address: string } {
  const match = /^(.*)<([^>]*)>\s*$/.exec(from);
  if (!match) return { name: null, address: from.trim() };
  const name = match[1].trim().replace(/^"(.*)"$/, '$1');
  return { name: name || null, address: match[2].trim() };
}

// The message ids a header names, in order ("<a@x> <b@y>").
export function messageIdsIn(value: string | undefined): string[] {
  return value ? (value.match(/<[^<>\s]+>/g) ?? []) : [];
}

export const hasAttachmentDisposition = (raw: string): boolean => /content-disposition:\s*attachment/i.test(raw);
