// The one builder of every outgoing message: the composer's send, the draft
// auto-save, the inline reply, the scheduled send and the unsubscribe by
// mail. Pure: apart from the clock and the random source (both injectable),
// the output depends only on the input. Returns the raw-message transfer
// form, base64url of the message's UTF-8 bytes without padding.
//
// Header text a user or a sender typed is never trusted to keep to one line:
// every CR and LF inside any value (part headers and file names included) is
// written as a space. Non-ASCII text in the subject and display names goes
// out as RFC 2047 encoded words and non-ASCII file names as RFC 2231
// parameters, since raw UTF-8 headers are valid only under SMTPUTF8, which
// the builder cannot know. An address whose local part is not ASCII has no
// other form and stays UTF-8.

export interface RawEmailAttachment {
  filename?: string | null;
  mimeType?: string | null;
  // Standard base64; white space in it is ignored.
  content: string;
}

export interface RawEmailInput {
  from: string;
  to: string[];
  cc?: string[];
  bcc?: string[];
  subject: string;
  htmlBody: string;
  inReplyTo?: string | null;
  references?: string | null;
  // Accepted and unused: the provider takes the thread id separately.
  threadId?: string | null;
  attachments?: RawEmailAttachment[];
}

export interface BuildEnvironment {
  now(): number;
  random(): number;
}

const defaultEnvironment: BuildEnvironment = { now: Date.now, random: Math.random };

const CRLF = '\r\n';
// RFC 5322 allows 998 octets per line; a part with a longer line goes
// quoted-printable, since relays refuse or refold such lines.
const MAX_LINE_OCTETS = 998;
const BASE64_LINE = 76;
// An encoded word may be at most 75 characters (RFC 2047 section 2).
const MAX_ENCODED_WORD = 75;
const FALLBACK_DOMAIN = 'tamselmail.local';

const encoder = new TextEncoder();

const oneLine = (value: string): string => value.replace(/[\r\n]/g, ' ');
const isAscii = (text: string): boolean => /^[\x00-\x7f]*$/.test(text);

function base36Digits(random: () => number): string {
  const text = random().toString(36);
  const dot = text.indexOf('.');
  return dot < 0 ? '' : text.slice(dot + 1);
}

// The text between the first and the second "@" of the sender's address
// (the bracketed part of "Name <address>"). A domain
// that is not a plain host name (spaces, brackets, non-ASCII) would make the
// Message-ID unparsable, so it falls back like a sender without "@".
function messageIdDomain(from: string): string {
  const bracketed = /<([^<>]*)>\s*$/.exec(from);
  const parts = (bracketed ? (bracketed[1] ?? '') : from).split('@');
  if (parts.length < 2) return FALLBACK_DOMAIN;
  const domain = parts[1] ?? '';
  return /^[A-Za-z0-9.-]+$/.test(domain) ? domain : FALLBACK_DOMAIN;
}

export function generateMessageId(from: string, env: BuildEnvironment = defaultEnvironment): string {
  const tail = base36Digits(env.random).slice(0, 8);
  return `<${env.now()}.${tail}@${messageIdDomain(from)}>`;
}

// RFC 2047 Q-words of UTF-8, each at most 75 characters and never splitting
// a character, joined by folding white space (which readers drop between
// adjacent encoded words). Q rather than B: GMime joins the payloads of
// adjacent B-words before decoding them, so the padding of any word but the
// last would end its decoding there.
export function encodeWords(text: string): string {
  const open = '=?UTF-8?Q?';
  const room = MAX_ENCODED_WORD - open.length - '?='.length;
  const words: string[] = [];
  let current = '';
  for (const ch of text) {
    let piece = '';
    if (ch === ' ') piece = '_';
    else if (/^[A-Za-z0-9!*+\-/]$/.test(ch)) piece = ch;
    else for (const b of encoder.encode(ch)) piece += `=${b.toString(16).toUpperCase().padStart(2, '0')}`;
    if (current.length + piece.length > room) {
      words.push(`${open}${current}?=`);
      current = '';
    }
    current += piece;
  }
  if (current !== '' || words.length === 0) words.push(`${open}${current}?=`);
  return words.join(`${CRLF} `);
}

// ASCII text that a reader would take for an encoded word, or a line too
// long for a header, is encoded as well, so it reads back as written.
const needsEncoding = (text: string): boolean => !isAscii(text) || text.includes('=?') || text.length > 900;

function headerText(value: string): string {
  const text = oneLine(value);
  return needsEncoding(text) ? encodeWords(text) : text;
}

const PLAIN_ADDRESS = /^[^\s:;,<>"()[\]\\]*$/;
const ATOM_PHRASE = /^[A-Za-z0-9!#$%&'*+/=?^_`{|}~ -]+$/;

function displayName(name: string): string {
  if (needsEncoding(name)) return encodeWords(name);
  if (ATOM_PHRASE.test(name)) return name;
  return `"${name.replace(/["\\]/g, (c) => `\\${c}`)}"`;
}

// Each entry is written as one mailbox, whatever was typed: a colon, a
// semicolon or a comma outside the angle brackets would make a reader see a
// group or a list, and so recipients nobody chose (a line break turned into
// a space still leaves "Bcc: x@y" behind). A bare address is written as
// entered; otherwise the address is the bracketed part, or else the first
// word holding "@", and the rest of the entry becomes the display name, as
// encoded words when it is not ASCII and quoted when it holds specials.
function addressEntry(entry: string): string {
  const text = oneLine(entry).trim();
  if (PLAIN_ADDRESS.test(text)) return text;
  let name: string;
  let address: string;
  const bracketed = /^(.*?)\s*<([^<>]*)>$/.exec(text);
  if (bracketed) {
    name = (bracketed[1] ?? '').trim().replace(/^"(.*)"$/, '$1');
    address = bracketed[2] ?? '';
  } else {
    const words = text.split(/\s+/);
    const at = words.findIndex((w) => w.includes('@'));
    address = at < 0 ? '' : (words[at] ?? '');
    name = words.filter((_w, i) => i !== at).join(' ');
  }
  address = address.replace(/[\s:;,<>"()[\]\\]/g, '');
  return name === '' ? address : `${displayName(name)} <${address}>`;
}

const addressList = (entries: string[]): string => entries.map(addressEntry).join(', ');

// The file name is quoted, so a double quote or a backslash in it becomes "_".
function attachmentName(filename: string | null | undefined): string {
  const name = oneLine(filename || 'attachment');
  return name.replace(/["\\]/g, '_');
}

const ATTR_CHAR = /[A-Za-z0-9!#$&+.^_`|~-]/;

// RFC 2231 extended value, cut into continuations so that no line of the
// part header grows past what readers take.
function extendedParameter(name: string, value: string): string {
  let encoded = '';
  for (const byte of encoder.encode(value)) {
    const ch = String.fromCharCode(byte);
    encoded += byte < 0x80 && ATTR_CHAR.test(ch) ? ch : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  const pieces: string[] = [];
  for (let at = 0; at < encoded.length; ) {
    let end = Math.min(at + 60, encoded.length);
    // Never cut inside a %XX triple.
    const lastPercent = encoded.lastIndexOf('%', end - 1);
    if (lastPercent >= at && lastPercent > end - 3) end = lastPercent;
    pieces.push(encoded.slice(at, end));
    at = end;
  }
  if (pieces.length === 1) return `${name}*=UTF-8''${pieces[0]}`;
  return pieces.map((piece, i) => `${name}*${i}*=${i === 0 ? "UTF-8''" : ''}${piece}`).join(`;${CRLF} `);
}

// Content-Type and Content-Disposition lines of one attachment.
function attachmentHeaders(type: string, filename: string): string[] {
  if (isAscii(filename) && filename.length <= 200) {
    return [
      `Content-Type: ${type}; name="${filename}"`,
      'Content-Transfer-Encoding: base64',
      `Content-Disposition: attachment; filename="${filename}"`,
    ];
  }
  // Readers that know no RFC 2231 fall back to the encoded words of name=.
  return [
    `Content-Type: ${type};${CRLF} name="${encodeWords(filename)}"`,
    'Content-Transfer-Encoding: base64',
    `Content-Disposition: attachment;${CRLF} ${extendedParameter('filename', filename)}`,
  ];
}

const TOKEN = "[!#$%&'*+.^_`|~0-9A-Za-z-]+";
const MIME_TYPE = new RegExp(`^${TOKEN}/${TOKEN}$`);

// A type that is not a plain type/subtype (parameters, spaces, a line break)
// would let outside text shape the part header; it is sent as octets.
function attachmentType(mimeType: string | null | undefined): string {
  const type = oneLine(mimeType ?? '').trim();
  return MIME_TYPE.test(type) ? type : 'application/octet-stream';
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export function base64UrlEncodeUtf8(text: string): string {
  return bytesToBase64(encoder.encode(text)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function base64Lines(data: string): string[] {
  const clean = data.replace(/[ \t\r\n]/g, '');
  const lines: string[] = [];
  for (let i = 0; i < clean.length; i += BASE64_LINE) lines.push(clean.slice(i, i + BASE64_LINE));
  return lines;
}

export interface InlineImage {
  contentId: string;
  mimeType: string;
  data: string;
}

// Only an image type with a token subtype and base64 data becomes a part; any
// other data URL (a type with a line break or a quote, "text/html", data that
// is not base64) stays in the HTML as it was.
const IMG_TAG = /<img([^>]*?)\ssrc="data:([^;"]+);base64,([^"]+)"([^>]*)>/g;
const IMAGE_TYPE = new RegExp(`^image/${TOKEN}$`);
const BASE64_DATA = /^[A-Za-z0-9+/=\s]+$/;

export function extractInlineImages(html: string, env: BuildEnvironment = defaultEnvironment): { html: string; images: InlineImage[] } {
  const images: InlineImage[] = [];
  const out = html.replace(IMG_TAG, (tag, before: string, type: string, data: string, after: string) => {
    if (!IMAGE_TYPE.test(type) || !BASE64_DATA.test(data)) return tag;
    const contentId = `inline_${env.now()}_${images.length}@tamselmail`;
    images.push({ contentId, mimeType: type, data });
    return `<img${before} src="cid:${contentId}"${after}>`;
  });
  return { html: out, images };
}

export function htmlToPlainText(html: string): string {
  return html
    .replace(/<br\s*\/?>/gi, '\n')
    .replace(/<\/p>/gi, '\n\n')
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/g, ' ')
    .replace(/&amp;/g, '&')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .trim();
}

const crlfLines = (text: string): string => text.replace(/\r\n|\r|\n/g, CRLF);

// Quoted-printable (RFC 2045 section 6.7) of the UTF-8 bytes, line breaks kept
// as hard breaks, soft breaks keeping every line within 76 characters.
export function quotedPrintable(text: string): string {
  const out: string[] = [];
  for (const line of text.split(CRLF)) {
    const bytes = encoder.encode(line);
    let current = '';
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i] as number;
      const last = i === bytes.length - 1;
      const plain = (b >= 33 && b <= 126 && b !== 61) || ((b === 32 || b === 9) && !last);
      const piece = plain ? String.fromCharCode(b) : `=${b.toString(16).toUpperCase().padStart(2, '0')}`;
      if (current.length + piece.length > 75) {
        out.push(`${current}=`);
        current = '';
      }
      current += piece;
    }
    out.push(current);
  }
  return out.join(CRLF);
}

const longestLineOctets = (text: string): number =>
  Math.max(0, ...text.split(CRLF).map((line) => encoder.encode(line).length));

function textPart(type: string, content: string): string[] {
  const body = crlfLines(content);
  if (longestLineOctets(body) > MAX_LINE_OCTETS) {
    return [`Content-Type: ${type}; charset=UTF-8`, 'Content-Transfer-Encoding: quoted-printable', '', quotedPrintable(body)];
  }
  return [`Content-Type: ${type}; charset=UTF-8`, 'Content-Transfer-Encoding: 8bit', '', body];
}

export function buildAlternativePart(boundary: string, html: string): string[] {
  return [
    `--${boundary}`,
    ...textPart('text/plain', htmlToPlainText(html)),
    `--${boundary}`,
    ...textPart('text/html', html),
    `--${boundary}--`,
  ];
}

function relatedPart(related: string, alternative: string, html: string, images: InlineImage[]): string[] {
  const lines = [`--${related}`, `Content-Type: multipart/alternative; boundary="${alternative}"`, '', ...buildAlternativePart(alternative, html)];
  for (const image of images) {
    lines.push(
      `--${related}`,
      `Content-Type: ${image.mimeType || 'image/png'}`,
      'Content-Transfer-Encoding: base64',
      `Content-ID: <${image.contentId}>`,
      `Content-Disposition: inline; filename="image_${image.contentId}.png"`,
      '',
      ...base64Lines(image.data),
    );
  }
  lines.push(`--${related}--`);
  return lines;
}

export function buildRawEmail(input: RawEmailInput, env: BuildEnvironment = defaultEnvironment): string {
  return base64UrlEncodeUtf8(buildMessageText(input, env));
}

// The message text before the transfer encoding, for tests and readers that
// want to see it.
export function buildMessageText(input: RawEmailInput, env: BuildEnvironment = defaultEnvironment): string {
  const boundary = (kind: string) => `----=_Part_${kind}_${env.now()}_${base36Digits(env.random)}`;
  const messageId = generateMessageId(input.from, env);
  const cc = input.cc ?? [];
  const bcc = input.bcc ?? [];
  const lines: string[] = [`From: ${addressEntry(input.from)}`, `To: ${addressList(input.to)}`];
  if (cc.length > 0) lines.push(`Cc: ${addressList(cc)}`);
  if (bcc.length > 0) lines.push(`Bcc: ${addressList(bcc)}`);
  lines.push(`Date: ${new Date(env.now()).toUTCString()}`, `Message-ID: ${messageId}`, `Subject: ${headerText(input.subject)}`, 'MIME-Version: 1.0');
  if (input.inReplyTo) lines.push(`In-Reply-To: ${oneLine(input.inReplyTo)}`);
  if (input.references) lines.push(`References: ${oneLine(input.references)}`);

  const { html, images } = extractInlineImages(input.htmlBody, env);
  const attachments = input.attachments ?? [];
  const mixed = attachments.length > 0 ? boundary('Mixed') : null;
  const related = images.length > 0 ? boundary('Related') : null;
  const alternative = boundary('Alt');

  const inner = (): { type: string; boundary: string; lines: string[] } =>
    related
      ? { type: 'multipart/related', boundary: related, lines: relatedPart(related, alternative, html, images) }
      : { type: 'multipart/alternative', boundary: alternative, lines: buildAlternativePart(alternative, html) };

  if (mixed === null) {
    const part = inner();
    lines.push(`Content-Type: ${part.type}; boundary="${part.boundary}"`, '', ...part.lines);
  } else {
    const part = inner();
    lines.push(`Content-Type: multipart/mixed; boundary="${mixed}"`, '', `--${mixed}`, `Content-Type: ${part.type}; boundary="${part.boundary}"`, '', ...part.lines);
    for (const attachment of attachments) {
      lines.push(`--${mixed}`, ...attachmentHeaders(attachmentType(attachment.mimeType), attachmentName(attachment.filename)), '', ...base64Lines(attachment.content));
    }
    lines.push(`--${mixed}--`);
  }
  return lines.join(CRLF);
}
