import { describe, expect, it, vi } from 'vitest';
import { groupByFolder, parseImapMessageId } from './imapProvider';
import { decodeBase64UrlText, parseRawHeaders, sentBodies, splitFrom } from './sentMime';

const P = 'imap-acc-';

describe('parseImapMessageId', () => {
  it.each<[string, { folder: string; uid: number } | null]>([
    ['imap-acc-INBOX-42', { folder: 'INBOX', uid: 42 }],
    ['imap-acc-Work-2024-7', { folder: 'Work-2024', uid: 7 }],
    ['imap-acc-INBOX-12abc', { folder: 'INBOX', uid: 12 }],
    ['imap-acc-Sent Items-3', { folder: 'Sent Items', uid: 3 }],
    ['imap-other-INBOX-42', null],
    ['imap-acc-INBOX', null],
    ['imap-acc-INBOX-', null],
    ['imap-acc--5', null],
    ['imap-acc-INBOX-0', null],
    ['imap-acc-INBOX-4294967296', null],
    ['imap-acc-INBOX-x1', null],
  ])('%s', (id, expected) => {
    expect(parseImapMessageId(id, P)).toEqual(expected);
  });

  it('local copies and generated draft ids are no message of any account', () => {
    expect(parseImapMessageId('imap-sent-1700000000000-abc', 'imap-sent-')).toBeNull();
    expect(parseImapMessageId('imap-draft-1700000000000-abc', 'imap-draft-')).toBeNull();
  });
});

describe('groupByFolder', () => {
  it('folders in the order of their first id, UIDs as given, invalid ids skipped with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(groupByFolder(['imap-acc-INBOX-3', 'imap-acc-Archive-9', 'bad', 'imap-acc-INBOX-1'], P)).toEqual([
      { folder: 'INBOX', uids: [3, 1] },
      { folder: 'Archive', uids: [9] },
    ]);
    expect(warn).toHaveBeenCalledWith('Skipping invalid IMAP message ID: bad');
    warn.mockRestore();
  });
});

describe('the local copy of a sent message', () => {
  const raw = (contentType: string, body: string, extra = '') =>
    `From: "Ann Smith" <ann@example.org>\r\nSubject: Hi\r\n${extra}Content-Type: ${contentType}\r\n\r\n${body}`;

  it.each<[name: string, message: string, html: string | null, text: string | null]>([
    [
      'alternative with quoted-printable text and base64 html',
      raw(
        'multipart/alternative; boundary="x"',
        `--x\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nH=C3=A9llo =\r\nworld\r\n--x\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n${Buffer.from('<p>Héllo</p>').toString('base64')}\r\n--x--\r\n`,
      ),
      '<p>Héllo</p>',
      'Héllo world',
    ],
    [
      'text only, escaped for the pane',
      raw('text/plain; charset=utf-8', 'a <b> & "c"'),
      '<pre style="white-space: pre-wrap">a &#60;b&#62; &#38; &#34;c&#34;</pre>',
      'a <b> & "c"',
    ],
    [
      'mixed with an attachment: the attachment is no body',
      raw(
        'multipart/mixed; boundary=m',
        '--m\r\nContent-Type: text/html\r\n\r\n<i>see</i>\r\n--m\r\nContent-Type: text/html\r\nContent-Disposition: attachment; filename=a.html\r\n\r\n<b>no</b>\r\n--m--',
      ),
      '<i>see</i>\r\n',
      null,
    ],
    ['no body at all', 'Subject: x', null, null],
  ])('%s', (_name, message, html, text) => {
    expect(sentBodies(message)).toEqual({ html, text });
  });

  it('headers: unfolded, lower-cased names, the last one wins', () => {
    expect(parseRawHeaders('Subject: a\r\n b\r\nX-A: 1\r\nx-a: 2\r\n\r\nbody')).toEqual({ subject: 'a b', 'x-a': '2' });
  });

  it.each([
    ['"Ann Smith" <ann@example.org>', { name: 'Ann Smith', address: 'ann@example.org' }],
    ['Bob <bob@example.org>', { name: 'Bob', address: 'bob@example.org' }],
    [' carol@example.org ', { name: null, address: 'carol@example.org' }],
    ['<dan@example.org>', { name: null, address: 'dan@example.org' }],
  ])('sender %s', (from, expected) => {
    expect(splitFrom(from)).toEqual(expected);
  });

  it('base64url text without padding decodes as UTF-8', () => {
    expect(decodeBase64UrlText(Buffer.from('Grüße?>').toString('base64url'))).toBe('Grüße?>');
  });
});
