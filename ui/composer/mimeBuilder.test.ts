import { readFileSync, writeFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { buildMessageText, buildRawEmail, htmlToPlainText, quotedPrintable, type RawEmailInput } from './mimeBuilder';
import { ALL_BYTES_BASE64, fixedEnvironment, LAYOUTS, PNG_BASE64 } from './testing/fixtures';
import { readWithPython, transferBytes } from './testing/readBack';

const golden = (name: string) => new URL(`./testdata/${name}.eml`, import.meta.url);
const build = (input: RawEmailInput) => buildMessageText(input, fixedEnvironment());
const decoded = (input: RawEmailInput) => Buffer.from(buildRawEmail(input, fixedEnvironment()), 'base64url').toString('utf8');
const headerBlock = (text: string) => text.slice(0, text.indexOf('\r\n\r\n'));
// The lines of the message's header and of every part header.
function headerLines(text: string): string[] {
  const lines = text.split('\r\n');
  const out: string[] = [];
  let inHeader = true;
  for (const line of lines) {
    if (inHeader) {
      if (line === '') inHeader = false;
      else out.push(line);
    } else if (/^--\S+$/.test(line) && !line.endsWith('--')) inHeader = true;
  }
  return out;
}
const minimal: RawEmailInput = { from: 'a@example.org', to: ['b@example.org'], subject: 's', htmlBody: '<p>x</p>' };

describe('buildRawEmail layouts', () => {
  it.each(LAYOUTS)('$name matches its golden message', ({ name, input }) => {
    const text = build(input);
    if (process.env.UPDATE_GOLDEN === '1') writeFileSync(golden(name), text);
    expect(text).toBe(readFileSync(golden(name), 'utf8'));
  });

  it.each(LAYOUTS)('$name reads back in Python as it was composed', ({ input, tree }) => {
    const raw = buildRawEmail(input, fixedEnvironment());
    expect(raw).toMatch(/^[A-Za-z0-9_-]+$/);
    const text = Buffer.from(raw, 'base64url').toString('utf8');
    const read = readWithPython(transferBytes(raw));
    expect(read.defects).toEqual([]);
    expect(read.tree).toEqual(tree);
    expect(read.from).toBe(input.from);
    expect(read.to).toBe(input.to.join(', '));
    expect(read.cc).toBe(input.cc?.join(', ') ?? null);
    expect(read.subject).toBe(input.subject);
    expect(read.messageId).toBe(/Message-ID: (.*)\r\n/.exec(text)?.[1]);
    expect(read.inReplyTo).toBe(input.inReplyTo);
    expect(read.references).toBe(input.references);
    const { html, images } = expectedInline(input.htmlBody, read.inline.map((i) => i.cid));
    expect(crlf(read.html ?? '')).toBe(crlf(html));
    expect(crlf(read.text ?? '')).toBe(crlf(htmlToPlainText(html)));
    expect(read.inline.map((i) => ({ type: i.type, content: i.content }))).toEqual(images);
    expect(read.attachments).toEqual(
      (input.attachments ?? []).map((a) => ({ filename: a.filename, type: a.mimeType, content: a.content })),
    );
    // Every line within RFC 5322's limit, the 5,000-character one included.
    for (const line of text.split('\r\n')) expect(Buffer.byteLength(line)).toBeLessThanOrEqual(998);
  });
});

const crlf = (t: string) => t.replace(/\r\n|\r|\n/g, '\r\n');

// The HTML with each data-URL image replaced by the cid the reader found, in
// order, and the images' types and bytes.
function expectedInline(html: string, cids: string[]) {
  const images: { type: string; content: string }[] = [];
  const out = html.replace(/ src="data:([^;]+);base64,([^"]+)"/g, (_m, type: string, data: string) => {
    const cid = cids[images.length];
    images.push({ type, content: data });
    return ` src="cid:${cid}"`;
  });
  return { html: out, images };
}

describe('buildRawEmail header and body rules', () => {
  it.each([
    ['an empty To list', { ...minimal, to: [] }, 'To: \r\n'],
    ['a To list with one empty entry', { ...minimal, to: [''] }, 'To: \r\n'],
    ['a sender without "@"', { ...minimal, from: 'nobody' }, '@tamselmail.local>\r\n'],
    ['a subject with a line break', { ...minimal, subject: 'one\r\ntwo\nthree' }, 'Subject: one  two three\r\n'],
    ['an ASCII subject that looks like an encoded word', { ...minimal, subject: '=?UTF-8?B?eA==?=' }, 'Subject: =?UTF-8?Q?'],
  ])('%s', (_name, input, expected) => {
    expect(build(input)).toContain(expected);
  });

  it.each([
    ['no Cc or Bcc when empty', { ...minimal, cc: [], bcc: [] }, ['Cc', 'Bcc', 'In-Reply-To', 'References']],
    ['no In-Reply-To or References when empty', { ...minimal, inReplyTo: '', references: '' }, ['In-Reply-To', 'References']],
  ])('%s', (_name, input, absent) => {
    const names = headerBlock(build(input)).split('\r\n').map((l) => l.split(':')[0]);
    for (const name of absent) expect(names).not.toContain(name);
  });

  it('writes the header fields in their order and nothing else', () => {
    const names = headerBlock(build({ ...minimal, cc: ['c@x'], bcc: ['d@x'], inReplyTo: '<i@x>', references: '<r@x>' }))
      .split('\r\n')
      .map((l) => l.split(':')[0]);
    expect(names).toEqual(['From', 'To', 'Cc', 'Bcc', 'Date', 'Message-ID', 'Subject', 'MIME-Version', 'In-Reply-To', 'References', 'Content-Type']);
  });

  it('ends with the closing boundary and no line break', () => {
    const text = build(minimal);
    expect(text).toMatch(/\r\n------=_Part_Alt_\d+_[0-9a-z]+--$/);
  });

  it.each([
    ['two paragraphs', '<p>one</p><p>two</p>', 'one\n\ntwo'],
    ['"&amp;lt;" decoded in order', '<p>&amp;lt;</p>', '<'],
    ['br in every spelling', 'a<br>b<BR/>c<br  />d', 'a\nb\nc\nd'],
    ['other tags run together', '<div>a</div><div>b</div>', 'ab'],
  ])('plain text of %s', (_name, html, text) => {
    expect(htmlToPlainText(html)).toBe(text);
  });

  it.each([
    ['CR LF', 'a\r\nb'],
    ['LF', 'a\nb'],
    ['a lone CR', 'a\rb'],
  ])('a body with %s inside keeps one CR LF', (_name, body) => {
    expect(build({ ...minimal, htmlBody: body })).toContain('\r\n\r\na\r\nb\r\n--');
  });

  it('re-cuts base64 with line breaks into lines of 76', () => {
    const content = ALL_BYTES_BASE64.replace(/(.{10})/g, '$1\r\n ');
    const text = build({ ...minimal, attachments: [{ filename: 'f', mimeType: 'application/x-f', content }] });
    const body = text.split('Content-Disposition: attachment; filename="f"\r\n\r\n')[1]!.split('\r\n--')[0]!;
    const lines = body.split('\r\n');
    expect(lines.slice(0, -1).every((l) => l.length === 76)).toBe(true);
    expect(lines.join('')).toBe(ALL_BYTES_BASE64);
  });

  it('names an attachment with a quote and a backslash with "_" in both places', () => {
    const text = build({ ...minimal, attachments: [{ filename: 'a"b\\c.txt', mimeType: 'text/plain', content: 'eA==' }] });
    expect(text).toContain('name="a_b_c.txt"');
    expect(text).toContain('filename="a_b_c.txt"');
  });

  it('falls back to "attachment" and octets for a nameless, typeless file', () => {
    const text = build({ ...minimal, attachments: [{ filename: '', mimeType: '', content: 'eA==' }] });
    expect(text).toContain('Content-Type: application/octet-stream; name="attachment"');
  });

  it.each([
    ['a single-quoted data URL', `<img src='data:image/png;base64,${PNG_BASE64}'>`],
    ['a data URL with parameters', `<img src="data:image/png;name=x;base64,${PNG_BASE64}">`],
    ['a type that is not an image', `<img src="data:text/html;base64,${PNG_BASE64}">`],
    ['an image type with a line break', `<img src="data:image/png\r\nBcc: x@y;base64,${PNG_BASE64}">`],
    ['data that is not base64', '<img src="data:image/png;base64,<script>">'],
  ])('%s stays in the HTML and gives no part', (_name, html) => {
    const text = build({ ...minimal, htmlBody: html });
    expect(text).not.toContain('multipart/related');
    expect(text).toContain(html.replace(/\r\n/g, '\r\n'));
  });

  it('gives the same picture twice two parts with their own ids, named .png even as JPEG', () => {
    const img = `<img src="data:image/jpeg;base64,${PNG_BASE64}">`;
    const text = build({ ...minimal, htmlBody: img + img });
    expect(text).toContain('src="cid:inline_');
    expect(text.match(/Content-ID: <inline_\d+_(\d)@tamselmail>/g)?.map((l) => l.slice(-13, -12))).toEqual(['0', '1']);
    expect(text).toContain('Content-Type: image/jpeg\r\n');
    expect(text).toMatch(/filename="image_inline_\d+_0@tamselmail\.png"/);
  });

  it('sends a part with a line over 998 octets as quoted-printable, short lines as 8bit', () => {
    const long = build({ ...minimal, htmlBody: `<p>${'é'.repeat(600)}</p>` });
    expect(long.match(/Content-Transfer-Encoding: quoted-printable/g)).toHaveLength(2);
    expect(build(minimal).match(/Content-Transfer-Encoding: 8bit/g)).toHaveLength(2);
  });

  it.each([
    ['trailing space', 'a ', 'a=20'],
    ['equals sign', 'a=b', 'a=3Db'],
    ['non-ASCII', 'é', '=C3=A9'],
  ])('quoted-printable keeps %s', (_name, text, encoded) => {
    expect(quotedPrintable(text)).toBe(encoded);
  });

  it('cuts quoted-printable lines within 76 without splitting an escape', () => {
    const lines = quotedPrintable('é'.repeat(100)).split('\r\n');
    expect(lines.every((l) => l.length <= 76)).toBe(true);
    expect(lines.every((l) => !/=[0-9A-F]?=$/.test(l))).toBe(true);
  });
});

// Text from outside (a mail link, a pasted name, a dropped file) may carry a
// line break meant to start a header of its own; it must stay in its field.
describe('header injection', () => {
  const injected = 'x\r\nBcc: x@y';
  const cases: [string, RawEmailInput][] = [
    ['CR LF in the subject', { ...minimal, subject: 'hi\r\nBcc: x@y' }],
    ['a lone CR in the subject', { ...minimal, subject: 'hi\rBcc: x@y' }],
    ['a lone LF in the subject', { ...minimal, subject: 'hi\nBcc: x@y' }],
    ['a To entry', { ...minimal, to: ['b@example.org\r\nBcc: x@y'] }],
    ['a Cc entry', { ...minimal, cc: ['c@example.org\r\nBcc: x@y'] }],
    ['a file name', { ...minimal, attachments: [{ filename: `${injected}.txt`, mimeType: 'text/plain', content: 'eA==' }] }],
    ['a non-ASCII file name', { ...minimal, attachments: [{ filename: `é${injected}.txt`, mimeType: 'text/plain', content: 'eA==' }] }],
    ['an attachment type', { ...minimal, attachments: [{ filename: 'f.txt', mimeType: 'text/plain\r\nBcc: x@y', content: 'eA==' }] }],
    ['a data-URL type', { ...minimal, htmlBody: `<img src="data:image/png\r\nBcc: x@y;base64,${PNG_BASE64}">` }],
  ];

  it.each(cases)('%s adds no header line', (_name, input) => {
    const text = decoded(input);
    const read = readWithPython(Buffer.from(text));
    expect(read.bcc).toBeNull();
    // No line of any header block (the message's or a part's) begins a field
    // that was not written.
    for (const line of headerLines(text)) expect(line).toMatch(/^(From|To|Cc|Date|Message-ID|Subject|MIME-Version|Content-[A-Za-z-]+): |^ /);
  });
});
