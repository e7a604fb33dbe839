// A source shown as text: decoded by the charset the message declares.
import { describe, expect, it } from 'vitest';
import { declaredCharset, sourceText } from './sourceText';

const bytes = (head: string, body: number[]) => new Uint8Array(Buffer.concat([Buffer.from(head, 'latin1'), Buffer.from(body)]));
const UTF8_BODY = [...Buffer.from('Grüße ✓')];
const LATIN1_BODY = [0x63, 0x61, 0x66, 0xe9];

describe('the text of a message source', () => {
  it.each<[string, Uint8Array, string | null, string]>([
    ['UTF-8 declared', bytes('Content-Type: text/plain; charset=UTF-8\r\n\r\n', UTF8_BODY), 'UTF-8', 'Grüße ✓'],
    ['Latin-1 declared, quoted, folded', bytes('Content-Type: text/plain;\r\n format=flowed; charset="ISO-8859-1"\r\n\r\n', LATIN1_BODY), 'ISO-8859-1', 'café'],
    ['none declared: UTF-8', bytes('Subject: x\r\n\r\n', UTF8_BODY), null, 'Grüße ✓'],
    ['a multipart: the first part\'s', bytes('Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n', LATIN1_BODY), 'iso-8859-1', 'café'],
    ['an unknown charset: UTF-8', bytes('Content-Type: text/plain; charset=x-nonsense\r\n\r\n', UTF8_BODY), 'x-nonsense', 'Grüße ✓'],
  ])('%s', (_name, raw, charset, body) => {
    expect(declaredCharset(raw)).toBe(charset);
    expect(sourceText({ bytes: raw, labelIds: null }).endsWith(body)).toBe(true);
  });

  it('shows what the host already decoded as UTF-8, whatever is declared', () => {
    const raw = new TextEncoder().encode('Content-Type: text/plain; charset=ISO-8859-1\r\n\r\ncaf\ufffd');
    expect(sourceText({ bytes: raw, labelIds: null, decodedByHost: true }).endsWith('caf\ufffd')).toBe(true);
  });
});
