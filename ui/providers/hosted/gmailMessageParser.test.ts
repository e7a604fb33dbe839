// The hosted-mail message parser over small hand-made messages: one table of
// inputs and what each must give, and one of authentication headers.
import { describe, expect, it } from 'vitest';
import {
  parseAuthenticationResults,
  parseGmailMessage,
  type GmailHeader,
  type GmailMessage,
  type GmailMessagePart,
} from './gmailMessageParser';

const b64url = (text: string) => Buffer.from(text, 'utf8').toString('base64url');
const bytes64url = (bytes: number[]) => Buffer.from(bytes).toString('base64url');

function message(payload: GmailMessagePart, labelIds: string[] = ['INBOX']): GmailMessage {
  return { id: 'm1', threadId: 't1', labelIds, snippet: 'snip', internalDate: '1700000000123', sizeEstimate: 321, payload };
}

const withHeaders = (headers: GmailHeader[], rest: GmailMessagePart = {}): GmailMessagePart => ({
  mimeType: 'text/plain',
  headers,
  body: { data: b64url('body') },
  ...rest,
});
const from = (value: string) => withHeaders([{ name: 'From', value }]);

const imagePart = (filename: string): GmailMessagePart => ({
  mimeType: 'image/png',
  filename,
  headers: [
    { name: 'Content-ID', value: '<logo@x>' },
    { name: 'Content-Disposition', value: 'INLINE' },
  ],
  body: { attachmentId: 'att-1', size: 42 },
});

interface Row {
  name: string;
  payload: GmailMessagePart;
  labelIds?: string[];
  expect: Partial<ReturnType<typeof parseGmailMessage>>;
}

const rows: Row[] = [
  { name: 'quoted display name', payload: from('"Ann Lee" <ann@x.org>'), expect: { fromName: 'Ann Lee', fromAddress: 'ann@x.org' } },
  { name: 'address in brackets alone', payload: from('<ann@x.org>'), expect: { fromName: null, fromAddress: 'ann@x.org' } },
  { name: 'name equal to the address', payload: from('ann@x.org <ann@x.org>'), expect: { fromName: null, fromAddress: 'ann@x.org' } },
  { name: 'bare address', payload: from('  ann@x.org '), expect: { fromName: null, fromAddress: 'ann@x.org' } },
  {
    name: 'text after the closing bracket',
    payload: from('Ann <ann@x.org> (work)'),
    expect: { fromName: null, fromAddress: 'Ann <ann@x.org> (work)' },
  },
  { name: 'header names ignore case', payload: withHeaders([{ name: 'fRoM', value: 'a@b' }, { name: 'SUBJECT', value: 'Hi' }]), expect: { fromAddress: 'a@b', subject: 'Hi' } },
  { name: 'no From', payload: withHeaders([]), expect: { fromName: null, fromAddress: null, subject: null, toAddresses: null } },
  { name: 'plain text only', payload: withHeaders([]), expect: { bodyHtml: null, bodyText: 'body' } },
  {
    name: 'HTML two levels down in a related tree',
    payload: {
      mimeType: 'multipart/mixed',
      parts: [
        {
          mimeType: 'multipart/related',
          parts: [
            { mimeType: 'multipart/alternative', parts: [{ mimeType: 'text/plain', body: { data: b64url('plain') } }, { mimeType: 'text/html', body: { data: b64url('<p>é</p>') } }] },
          ],
        },
      ],
    },
    expect: { bodyHtml: '<p>é</p>', bodyText: 'plain' },
  },
  {
    name: 'an empty body is passed over for the next one',
    payload: { mimeType: 'multipart/mixed', parts: [{ mimeType: 'text/plain', body: { data: '' } }, { mimeType: 'text/plain', body: { data: b64url('second') } }] },
    expect: { bodyText: 'second' },
  },
  {
    name: 'Latin-1 byte E9 without padding',
    payload: { mimeType: 'text/plain', body: { data: bytes64url([0x63, 0x61, 0x66, 0xe9]) } },
    expect: { bodyText: 'café' },
  },
  {
    name: 'base64url alphabet',
    payload: { mimeType: 'text/plain', body: { data: bytes64url([0xfb, 0xff, 0xbf]).replace(/=+$/, '') } },
    expect: { bodyText: '\u00fb\u00ff\u00bf' },
  },
  {
    name: 'inline image without a file name',
    payload: { mimeType: 'multipart/related', parts: [imagePart('')] },
    expect: {
      hasAttachments: true,
      attachments: [{ filename: 'logo@x', mimeType: 'image/png', size: 42, gmailAttachmentId: 'att-1', contentId: 'logo@x', isInline: true }],
    },
  },
  {
    name: 'inline image with a file name is an ordinary attachment',
    payload: { mimeType: 'multipart/related', parts: [imagePart('logo.png')] },
    expect: { attachments: [{ filename: 'logo.png', mimeType: 'image/png', size: 42, gmailAttachmentId: 'att-1', contentId: 'logo@x', isInline: false }] },
  },
  {
    name: 'attachment without file name or Content-ID, and data without attachment id',
    payload: {
      mimeType: 'multipart/mixed',
      parts: [
        { mimeType: 'application/pdf', filename: '', headers: [], body: { attachmentId: 'a2', size: 9 } },
        { mimeType: 'application/pdf', filename: 'x.pdf', body: { data: b64url('pdf') } },
      ],
    },
    expect: { hasAttachments: false, attachments: [] },
  },
  {
    name: 'flags and sizes from the service',
    payload: withHeaders([]),
    labelIds: ['UNREAD', 'STARRED', 'INBOX'],
    expect: { isRead: false, isStarred: true, date: 1700000000123, internalDate: 1700000000123, rawSize: 321, snippet: 'snip', labelIds: ['UNREAD', 'STARRED', 'INBOX'] },
  },
  { name: 'read without UNREAD', payload: withHeaders([]), labelIds: [], expect: { isRead: true, isStarred: false } },
  {
    name: 'list headers',
    payload: withHeaders([{ name: 'List-Unsubscribe', value: '<mailto:u@x>' }, { name: 'List-Unsubscribe-Post', value: 'List-Unsubscribe=One-Click' }]),
    expect: { listUnsubscribe: '<mailto:u@x>', listUnsubscribePost: 'List-Unsubscribe=One-Click', authResults: null },
  },
];

describe('parseGmailMessage', () => {
  it.each(rows)('$name', (row) => {
    expect(parseGmailMessage(message(row.payload, row.labelIds))).toMatchObject(row.expect);
  });

  it.each([
    ['body data that is not base64', message({ mimeType: 'text/plain', body: { data: '***' } }), /./],
    ['no label list', { ...message(withHeaders([])), labelIds: undefined }, /^Message m1 has no label list$/],
  ])('fails on %s', (_name, input, text) => {
    expect(() => parseGmailMessage(input)).toThrow(text);
  });

  it('stores the verdict as JSON with its keys in order', () => {
    const parsed = parseGmailMessage(message(withHeaders([{ name: 'Authentication-Results', value: 'mx.google.com; spf=pass; dkim=pass; dmarc=pass' }])));
    expect(Object.keys(JSON.parse(parsed.authResults!))).toEqual(['spf', 'dkim', 'dmarc', 'aggregate']);
  });
});

const u = { result: 'unknown', detail: null };

describe('parseAuthenticationResults', () => {
  it.each([
    {
      name: 'SPF passing, DKIM failing then passing with detail, DMARC none',
      headers: [
        {
          name: 'Authentication-Results',
          value: 'mx.google.com;\r\n spf=pass (sender ok) smtp.mailfrom=a.org;\n\tdkim=fail (bad sig) header.d=a.org;\r\n dkim=pass ( good key ) header.d=b.org; dmarc=none',
        },
      ],
      expect: { spf: { result: 'pass', detail: 'sender ok' }, dkim: { result: 'pass', detail: 'good key' }, dmarc: { result: 'none', detail: null }, aggregate: 'warning' },
    },
    {
      name: 'only failing DKIM: the first occurrence',
      headers: [{ name: 'authentication-results', value: 'mx.google.com; dkim=FAIL (one); dkim=neutral (two); spf=Fail; dmarc=none' }],
      expect: { spf: { result: 'fail', detail: null }, dkim: { result: 'fail', detail: 'one' }, dmarc: { result: 'none', detail: null }, aggregate: 'fail' },
    },
    {
      name: 'DMARC pass wins',
      headers: [{ name: 'Authentication-Results', value: 'mx.google.com; spf=fail; dkim=fail; dmarc=pass (p=reject)' }],
      expect: { spf: { result: 'fail', detail: null }, dkim: { result: 'fail', detail: null }, dmarc: { result: 'pass', detail: 'p=reject' }, aggregate: 'pass' },
    },
    {
      name: 'DMARC fail',
      headers: [{ name: 'Authentication-Results', value: 'mx.google.com; spf=pass; dkim=pass; dmarc=fail' }],
      expect: { spf: { result: 'pass', detail: null }, dkim: { result: 'pass', detail: null }, dmarc: { result: 'fail', detail: null }, aggregate: 'fail' },
    },
    {
      name: 'SPF and DKIM pass without DMARC',
      headers: [{ name: 'Authentication-Results', value: 'mx.google.com; spf = pass; dkim= pass' }],
      expect: { spf: { result: 'pass', detail: null }, dkim: { result: 'pass', detail: null }, dmarc: u, aggregate: 'pass' },
    },
    {
      name: 'a header with no method in it',
      headers: [{ name: 'Authentication-Results', value: 'mx.google.com; none' }],
      expect: { spf: u, dkim: u, dmarc: u, aggregate: 'unknown' },
    },
    {
      name: 'the ARC form when the plain one is absent; received-spf then ignored',
      headers: [
        { name: 'Received-SPF', value: 'Fail (nope)' },
        { name: 'ARC-Authentication-Results', value: 'i=1; mx.google.com; dkim=pass' },
      ],
      expect: { spf: u, dkim: { result: 'pass', detail: null }, dmarc: u, aggregate: 'warning' },
    },
    {
      name: 'received-spf alone, capitalised soft fail with reason',
      headers: [{ name: 'Received-SPF', value: ' SoftFail (domain of x does not designate 1.2.3.4)\r\n\treceiver=mx;' }],
      expect: { spf: { result: 'softfail', detail: 'domain of x does not designate 1.2.3.4' }, dkim: u, dmarc: u, aggregate: 'warning' },
    },
  ])('$name', ({ headers, expect: verdict }) => {
    const got = parseAuthenticationResults(headers);
    expect(got).toEqual(verdict);
    expect(Object.keys(got!)).toEqual(['spf', 'dkim', 'dmarc', 'aggregate']);
  });

  it.each([
    ['a sender-written header under the provider\'s', [
      { name: 'Authentication-Results', value: 'mx.google.com; spf=fail; dkim=fail; dmarc=fail' },
      { name: 'Authentication-Results', value: 'mx.google.com; dmarc=pass' },
    ], 'fail'],
    ['a topmost header of another server', [{ name: 'Authentication-Results', value: 'evil.example; dmarc=pass' }], null],
    ['a topmost header without any id', [{ name: 'Authentication-Results', value: 'dmarc=pass' }], null],
  ])('reads only the provider\'s topmost verdict: %s', (_name, headers, aggregate) => {
    expect(parseAuthenticationResults(headers)?.aggregate ?? null).toBe(aggregate);
  });

  it('gives null without any of the three headers', () => {
    expect(parseAuthenticationResults([{ name: 'From', value: 'a@b' }])).toBeNull();
    expect(parseAuthenticationResults(undefined)).toBeNull();
  });
});
