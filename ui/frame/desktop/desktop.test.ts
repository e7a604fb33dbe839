import { afterEach, describe, expect, it, vi } from 'vitest';

import { handleMailtoUrls, mailtoArguments } from './mailto';
import { mailtoBodyHtml, parseMailtoUrl } from './mailtoUrl';
import { createUnreadBadge } from './unreadBadge';

vi.mock('../../store/settings', () => ({ getSetting: async () => null, setSetting: async () => {} }));

const empty = { to: [], cc: [], bcc: [], subject: '', body: '' };

describe('parseMailtoUrl', () => {
  it.each([
    ['mailto: a@x.org , b@y.org ', { ...empty, to: ['a@x.org', 'b@y.org'] }],
    ['mailto:a@x.org?cc=c@x.org&subject=Hello%20there&body=Hi', { ...empty, to: ['a@x.org'], cc: ['c@x.org'], subject: 'Hello there', body: 'Hi' }],
    ['mailto:?to=k@x.org,l@x.org', { ...empty, to: ['k@x.org', 'l@x.org'] }],
    ['mailto:a@x.org?to=k@x.org', { ...empty, to: ['a@x.org', 'k@x.org'] }],
    ['mailto:a+tag@x.org?subject=one+two%20three', { ...empty, to: ['a+tag@x.org'], subject: 'one two three' }],
    ['mailto:a@x.org?Subject=ignored&bcc=b@x.org', { ...empty, to: ['a@x.org'], bcc: ['b@x.org'] }],
    ['mailto:a@x.org?subject=first&subject=second', { ...empty, to: ['a@x.org'], subject: 'first' }],
    ['MAILTO:a@x.org', empty],
    ['https://x.org', empty],
  ])('%s', (url, expected) => {
    expect(parseMailtoUrl(url)).toEqual(expected);
  });

  it('refuses an invalid escape in the address part', () => {
    expect(() => parseMailtoUrl('mailto:a%ZZ@x.org')).toThrow(URIError);
  });

  it('escapes the body into one paragraph', () => {
    expect(mailtoBodyHtml('<b> & "q"')).toBe('<p>&lt;b&gt; &amp; &quot;q&quot;</p>');
    expect(mailtoBodyHtml('')).toBe('');
  });
});

describe('mail links of one event', () => {
  it('opens each mailto argument once, skipping the program path, flags and a broken link', async () => {
    const opened: unknown[] = [];
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const deps = { showMainWindow: async () => {}, openComposer: async (o: unknown) => { opened.push(o); return true; } };
    const args = ['/usr/bin/orvalix', '--hidden', 'mailto:bad%ZZ', 'mailto:a@x.org?body=<hi>', 'MAILTO:c@x.org'];
    await handleMailtoUrls(mailtoArguments(args), deps);
    expect(opened).toEqual([{ mode: 'new', to: ['a@x.org'], cc: [], bcc: [], subject: '', bodyHtml: '<p>&lt;hi&gt;</p>' }]);
    expect(err).toHaveBeenCalledTimes(1);
    err.mockRestore();
  });
});

describe('updateUnreadBadge', () => {
  afterEach(() => vi.restoreAllMocks());

  it('pushes the badge and tooltip only when the count changes, starting with the first count', async () => {
    const counts = [0, 0, 3, 3, 1];
    const calls: unknown[] = [];
    const update = createUnreadBadge({
      count: async () => counts.shift()!,
      setBadge: async (n) => void calls.push(['badge', n]),
      setTooltip: async (t) => void calls.push(['tooltip', t]),
    });
    for (let i = 0; i < 5; i++) await update();
    expect(calls).toEqual([
      ['badge', undefined],
      ['tooltip', 'Orvalix'],
      ['badge', 3],
      ['tooltip', 'Orvalix - 3 unread'],
      ['badge', 1],
      ['tooltip', 'Orvalix - 1 unread'],
    ]);
  });

  it('a failing badge still sets the tooltip; a failing count is logged', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const tips: string[] = [];
    let fail = true;
    const update = createUnreadBadge({
      count: async () => {
        if (fail) throw new Error('db');
        return 2;
      },
      setBadge: async () => {
        throw new Error('no badges here');
      },
      setTooltip: async (t) => void tips.push(t),
    });
    await update();
    expect(err).toHaveBeenCalledWith('Failed to update badge count:', expect.any(Error));
    fail = false;
    await update();
    expect(tips).toEqual(['Orvalix - 2 unread']);
  });
});
