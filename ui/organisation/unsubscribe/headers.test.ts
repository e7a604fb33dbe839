// Reading the List-Unsubscribe values, and the mail a mailto address asks for.
import { describe, expect, it } from 'vitest';
import { parseUnsubscribeHeaders, unsubscribeMail } from './headers';

describe('parseUnsubscribeHeaders', () => {
  it.each([
    [
      'both, with one-click',
      '<https://u.example/x>, <mailto:l@u.example?subject=Stop%20it>',
      'List-Unsubscribe=One-Click',
      { httpUrl: 'https://u.example/x', mailtoAddress: 'l@u.example?subject=Stop%20it', hasOneClick: true },
    ],
    ['a scheme in capitals is no HTTP URL', '<HTTPS://u.example/x>', 'List-Unsubscribe=One-Click', { httpUrl: null, mailtoAddress: null, hasOneClick: true }],
    ['no Post value, no one-click', '<https://u.example/x>', null, { httpUrl: 'https://u.example/x', mailtoAddress: null, hasOneClick: false }],
    ['a mailto address alone', '<mailto:a@x>', null, { httpUrl: null, mailtoAddress: 'a@x', hasOneClick: false }],
    ['the first of each kind, mailto first', '<mailto:a@x>, <http://one/>, <https://two/>, <mailto:b@x>', 'list-unsubscribe=ONE-CLICK', { httpUrl: 'http://one/', mailtoAddress: 'a@x', hasOneClick: true }],
    ['text outside brackets is ignored', 'https://bare.example/, mailto:bare@x', 'List-Unsubscribe=One-Click', { httpUrl: null, mailtoAddress: null, hasOneClick: true }],
    ['an empty value', '', null, { httpUrl: null, mailtoAddress: null, hasOneClick: false }],
  ])('%s', (_name, header, post, expected) => {
    expect(parseUnsubscribeHeaders(header, post)).toEqual(expected);
  });
});

describe('unsubscribeMail', () => {
  it.each([
    ['the address before "?" and the decoded subject', 'l@u.example?subject=Stop%20it', { recipient: 'l@u.example', subject: 'Stop it' }],
    ['the subject name in any case, up to "&"', 'l@u.example?body=x&SUBJECT=Bye&cc=c@x', { recipient: 'l@u.example', subject: 'Bye' }],
    ['no subject: "unsubscribe"', 'l@u.example', { recipient: 'l@u.example', subject: 'unsubscribe' }],
    ['line breaks in the subject become blanks', 'l@u.example?subject=%0D%0ABcc:%20x@y', { recipient: 'l@u.example', subject: '  Bcc: x@y' }],
    ['other control characters too', 'l@u.example?subject=a%00b%09c%7Fd', { recipient: 'l@u.example', subject: 'a b c d' }],
  ])('%s', (_name, mailto, expected) => {
    expect(unsubscribeMail(mailto)).toEqual(expected);
  });

  it.each([
    ['a list of recipients', 'a@x,b@y'],
    ['an encoded separator', 'a@x%2Cb@y'],
    ['a display name', 'List <a@x>'],
    ['no address at all', ''],
    ['no domain', 'a@'],
    ['a line break in the address', 'a@x%0D%0ABcc:b@y'],
    ['a blank', 'a @x'],
  ])('refuses %s', (_name, mailto) => {
    expect(() => unsubscribeMail(mailto)).toThrow(/^unsubscribeMail: not one address/);
  });

  it('refuses a subject that cannot be decoded', () => {
    expect(() => unsubscribeMail('a@x?subject=%E0%A4%A')).toThrow(URIError);
  });
});
