import { describe, expect, it } from 'vitest';

import { emlFileName, messageToEml, threadToEml, type EmlMessage } from './emlExport';

const message = (over: Partial<EmlMessage>): EmlMessage => ({
  id: 'imap-a1-INBOX-7',
  from_name: 'Anna',
  from_address: 'anna@example.com',
  to_addresses: 'bob@example.com',
  cc_addresses: null,
  subject: 'Plans',
  date: Date.UTC(2024, 2, 5, 9, 30, 0),
  body_html: '<p>Hi</p>',
  body_text: 'Hi',
  ...over,
});

describe('messageToEml', () => {
  it('writes the header block with CR LF and the HTML body', () => {
    expect(messageToEml(message({}))).toBe(
      [
        'From: Anna <anna@example.com>',
        'To: bob@example.com',
        'Subject: Plans',
        'Date: Tue, 05 Mar 2024 09:30:00 GMT',
        'Message-ID: <imap-a1-INBOX-7>',
        'MIME-Version: 1.0',
        'Content-Type: text/html; charset=UTF-8',
        '',
        '<p>Hi</p>',
      ].join('\r\n'),
    );
  });

  it.each<[string, Partial<EmlMessage>, string[], string[]]>([
    ['address alone without a name', { from_name: null }, ['From: anna@example.com'], []],
    ['no sender at all', { from_name: null, from_address: null }, ['From: '], []],
    ['Cc only when present', { cc_addresses: 'carl@example.com' }, ['Cc: carl@example.com'], []],
    ['text body when there is no HTML, still labelled text/html', { body_html: null }, ['Content-Type: text/html; charset=UTF-8', '', 'Hi'], []],
    ['no body at all', { body_html: null, body_text: null }, ['Content-Type: text/html; charset=UTF-8', ''], []],
    [
      'a line break in a stored header value cannot add a header',
      { subject: 'Hi\r\nBcc: victim@example.com', from_name: 'Eve\nX-Evil: 1' },
      ['From: Eve X-Evil: 1 <anna@example.com>'],
      ['Bcc: victim@example.com', 'X-Evil: 1 <anna@example.com>'],
    ],
    ['the subject stays one line', { subject: 'Hi\r\nBcc: victim@example.com' }, ['Subject: Hi  Bcc: victim@example.com'], ['Bcc: victim@example.com']],
  ])('%s', (_, over, present, absentLines) => {
    const lines = messageToEml(message(over)).split('\r\n');
    const at = lines.indexOf(present[0]);
    expect(at).toBeGreaterThanOrEqual(0);
    expect(lines.slice(at, at + present.length)).toEqual(present);
    for (const line of absentLines) expect(lines).not.toContain(line);
  });
});

describe('threadToEml', () => {
  it('separates the messages with one empty line', () => {
    const text = threadToEml([message({ id: 'a', body_html: 'one' }), message({ id: 'b', body_html: 'two' })]);
    expect(text).toContain('one\r\n\r\nFrom: Anna <anna@example.com>');
    expect(text.split('MIME-Version: 1.0').length).toBe(3);
  });
});

describe('emlFileName', () => {
  it.each<[string | null, string]>([
    ['Plans for 2024', 'Plans_for_2024.eml'],
    ['../../etc/passwd', '______etc_passwd.eml'],
    ['Café—menu', 'Caf__menu.eml'],
    ['keep_this-name', 'keep_this-name.eml'],
    ['', 'email.eml'],
    [null, 'email.eml'],
  ])('%j', (subject, name) => expect(emlFileName(subject)).toBe(name));
});
