// Messages of every layout with a fixed clock and random source, shared by the
// builder's pure tests and the read-back tests against real parsers.
import type { BuildEnvironment, RawEmailInput } from '../mimeBuilder';

export const FIXED_NOW = Date.UTC(2026, 0, 2, 3, 4, 5);

// A fixed series of numbers in [0, 1), the same for every build.
export function fixedEnvironment(): BuildEnvironment {
  let seed = 12345;
  return {
    now: () => FIXED_NOW,
    random: () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    },
  };
}

// A 1×1 PNG and a few bytes of every value, as standard base64.
export const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
export const ALL_BYTES_BASE64 = Buffer.from(Uint8Array.from({ length: 256 }, (_, i) => i)).toString('base64');

const base: RawEmailInput = {
  from: 'alice@example.org',
  to: ['bob@example.org', 'Carol Example <carol@example.org>'],
  cc: ['dave@example.org'],
  subject: 'Quarterly figures',
  htmlBody: '<p>Hello <strong>Bob</strong>,</p><p>see the figures &amp; the notes.</p>',
  inReplyTo: '<orig.1@example.org>',
  references: '<root.0@example.org> <orig.1@example.org>',
};

const image = `<img alt="chart" src="data:image/png;base64,${PNG_BASE64}">`;
const attachment = { filename: 'figures.bin', mimeType: 'application/octet-stream', content: ALL_BYTES_BASE64 };

export interface Layout {
  name: string;
  input: RawEmailInput;
  tree: unknown;
}

const alt = { type: 'multipart/alternative', parts: [{ type: 'text/plain' }, { type: 'text/html' }] };
const related = { type: 'multipart/related', parts: [alt, { type: 'image/png' }] };

export const LAYOUTS: Layout[] = [
  { name: 'alternative', input: base, tree: alt },
  { name: 'related', input: { ...base, htmlBody: `${base.htmlBody}<p>${image}</p>` }, tree: related },
  { name: 'mixed', input: { ...base, attachments: [attachment] }, tree: { type: 'multipart/mixed', parts: [alt, { type: 'application/octet-stream' }] } },
  {
    name: 'mixed-related',
    input: { ...base, htmlBody: `${base.htmlBody}<p>${image}</p>`, attachments: [attachment] },
    tree: { type: 'multipart/mixed', parts: [related, { type: 'application/octet-stream' }] },
  },
  {
    name: 'non-ascii',
    input: {
      ...base,
      to: ['Zoë Ünal <zoe@example.org>'],
      subject: 'Grüße aus Köln — 東京の会議について、長い件名がここで折り返されるかどうかを確かめます',
      htmlBody: `<p>Grüße, ${'x'.repeat(5000)}</p><p>東京 ${image}</p>`,
      attachments: [
        { filename: 'Übersicht März 2026 «final».pdf', mimeType: 'application/pdf', content: ALL_BYTES_BASE64 },
        { filename: `${'長い名前'.repeat(20)}.txt`, mimeType: 'text/plain', content: Buffer.from('Straße\n').toString('base64') },
      ],
    },
    tree: { type: 'multipart/mixed', parts: [related, { type: 'application/pdf' }, { type: 'text/plain' }] },
  },
];
