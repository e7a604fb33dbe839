import { describe, expect, it } from 'vitest';

import { authTone, authTooltipLines, parseAuthHeader, parseAuthResults } from './authResults';
import { isNoReplySender } from './noReply';
import { extractUnsubscribeLink, hasActionableUnsubscribe } from './unsubscribe';

describe('extractUnsubscribeLink', () => {
  it.each<[string, string | null, string | null]>([
    ['web address preferred although listed second', '<mailto:leave@list.example>, <https://list.example/u?id=1>', 'https://list.example/u?id=1'],
    ['plain http counts', '<http://list.example/u>', 'http://list.example/u'],
    ['mailto when there is no web address', '<mailto:leave@list.example?subject=unsubscribe>', 'mailto:leave@list.example?subject=unsubscribe'],
    ['first web address of several', '<https://a.example/1>, <https://b.example/2>', 'https://a.example/1'],
    ['an address outside angle brackets is not taken', 'https://bare.example/u', null],
    ['other schemes are ignored', '<ftp://x.example/u>, <javascript:alert(1)>', null],
    ['scheme case is ignored', '<HTTPS://Caps.example/U>', 'HTTPS://Caps.example/U'],
    ['blanks inside the brackets are trimmed', '< https://sp.example/u >', 'https://sp.example/u'],
    ['empty header', '', null],
    ['absent header', null, null],
  ])('%s', (_, header, want) => expect(extractUnsubscribeLink(header)).toBe(want));
});

// The button shows only for what the unsubscribe engine reads.
describe('hasActionableUnsubscribe', () => {
  it.each<[string | null, boolean]>([
    ['<https://list.example/u>', true],
    ['<http://list.example/u>', true],
    ['<mailto:leave@list.example>', true],
    ['<HTTP://CAPS.EXAMPLE/U>', false],
    ['<HTTPS://caps.example/u>, <MAILTO:x@caps.example>', false],
    ['<HTTP://caps.example/u>, <mailto:x@list.example>', true],
    ['<ftp://x.example/u>', false],
    ['https://bare.example/u', false],
    [null, false],
  ])('%j', (header, want) => expect(hasActionableUnsubscribe(header)).toBe(want));
});

describe('isNoReplySender', () => {
  it.each<[string | null, boolean]>([
    ['noreply@shop.example', true],
    ['No-Reply@shop.example', true],
    ['no_reply@shop.example', true],
    ['donotreply@bank.example', true],
    ['do-not-reply@bank.example', true],
    ['do_not_reply@bank.example', true],
    ['MAILER-DAEMON@mx.example', true],
    ['  noreply@shop.example ', true],
    ['noreply.orders@shop.example', false],
    ['reply@shop.example', false],
    ['anna@example.com', false],
    ['', false],
    [null, false],
  ])('%j → %s', (address, want) => expect(isNoReplySender(address)).toBe(want));
});

describe('authentication results', () => {
  const stored = (aggregate: string) =>
    JSON.stringify({
      spf: { result: 'pass', detail: 'sender IP is 192.0.2.1' },
      dkim: { result: 'fail', detail: null },
      dmarc: { result: 'none', detail: null },
      aggregate,
    });

  it.each<[string, string | null, string | null]>([
    ['stored verdict, pass', stored('pass'), 'pass'],
    ['stored verdict, fail', stored('fail'), 'fail'],
    ['stored verdict, warning', stored('warning'), 'warning'],
    ['stored verdict, other word', stored('neutral'), 'unknown'],
    ['no results', null, null],
    ['unreadable JSON that is no header either', '{"spf": ', null],
    ['JSON that is not an object', '[1,2]', null],
  ])('%s', (_, text, tone) => {
    const results = parseAuthResults(text);
    expect(results === null ? null : authTone(results.aggregate)).toBe(tone);
  });

  it('tooltip lines carry each detail in parentheses', () => {
    expect(authTooltipLines(parseAuthResults(stored('warning'))!)).toEqual([
      'SPF: pass (sender IP is 192.0.2.1)',
      'DKIM: fail',
      'DMARC: none',
    ]);
  });

  // The IMAP engine stores the header as it came.
  it.each<[string, string, string, string, string, string]>([
    [
      'all pass',
      'mx.example; spf=pass smtp.mailfrom=a@b.example; dkim=pass header.d=b.example; dmarc=pass header.from=b.example',
      'pass', 'pass', 'pass', 'pass',
    ],
    ['dmarc fails', 'mx.example; spf=pass; dkim=pass; dmarc=fail (p=reject)', 'pass', 'pass', 'fail', 'fail'],
    ['spf and dkim fail', 'mx.example; spf=fail; dkim=fail', 'fail', 'fail', 'unknown', 'fail'],
    ['spf and dkim pass, no dmarc', 'mx.example; spf=pass; dkim=pass', 'pass', 'pass', 'unknown', 'pass'],
    ['a failing signature then a passing one', 'mx.example; spf=pass; dkim=fail (bad sig); dkim=pass (good sig); dmarc=none', 'pass', 'pass', 'none', 'warning'],
    ['folded over lines, capitals', 'mx.example;\r\n  SPF=SoftFail (no match);\r\n\tdkim=none', 'softfail', 'none', 'unknown', 'warning'],
  ])('header: %s', (_, header, spf, dkim, dmarc, aggregate) => {
    const r = parseAuthResults(header)!;
    expect([r.spf.result, r.dkim.result, r.dmarc.result, r.aggregate]).toEqual([spf, dkim, dmarc, aggregate]);
  });

  it('a header naming no method gives no results', () => {
    expect(parseAuthHeader('mx.example; none')).toBeNull();
    expect(parseAuthResults('mx.example; none')).toBeNull();
  });

  it('keeps the passing signature\'s detail', () => {
    expect(parseAuthResults('mx; dkim=fail (bad); dkim=pass (header.d=x.example)')!.dkim).toEqual({ result: 'pass', detail: 'header.d=x.example' });
  });
});
