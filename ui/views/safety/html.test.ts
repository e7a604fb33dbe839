// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { blockRemoteImages, escapeHtml, hasBlockedImages, sanitizeHtml } from './html';

describe('escapeHtml', () => {
  it.each([
    ['a<b>&"c"', 'a&lt;b&gt;&amp;&quot;c&quot;'],
    // Already escaped text is escaped again: the ampersand goes first.
    ['a&lt;b', 'a&amp;lt;b'],
    ["it's", "it's"],
  ])('%s', (input, expected) => expect(escapeHtml(input)).toBe(expected));
});

describe('sanitizeHtml', () => {
  it.each([
    ['drops scripts', '<p>x</p><script>alert(1)</script>', (out: string) => expect(out).toBe('<p>x</p>')],
    ['drops handlers', '<p onclick="alert(1)">x</p>', (out: string) => expect(out).toBe('<p>x</p>')],
    ['keeps a style with a remote background', '<div style="background:url(http://x.test/a.png)">x</div>', (out: string) => expect(out).toContain('url(http://x.test/a.png)')],
    ['keeps the blocked marker', '<img data-blocked-src="https://x.test/a.png" src="">', (out: string) => expect(out).toContain('data-blocked-src="https://x.test/a.png"')],
    ['keeps cid: images', '<img src="cid:logo@x">', (out: string) => expect(out).toContain('src="cid:logo@x"')],
    ['keeps data: images', '<img src="data:image/png;base64,AAAA">', (out: string) => expect(out).toContain('data:image/png')],
    ['drops javascript: links', '<a href="javascript:alert(1)">x</a>', (out: string) => expect(out).not.toContain('javascript')],
    ['drops data: links', '<a href="data:text/html,<script>alert(1)</script>">x</a>', (out: string) => expect(out).not.toContain('data:')],
    ['drops unknown schemes', '<a href="foo:bar">x</a>', (out: string) => expect(out).not.toContain('foo:')],
    ['keeps mailto links', '<a href="mailto:ada@example.com">x</a>', (out: string) => expect(out).toContain('mailto:ada@example.com')],
    ['drops style sheets', '<style>body{background:url(http://x.test)}</style><p>x</p>', (out: string) => expect(out).toBe('<p>x</p>')],
    ['drops forms and frames', '<form action="http://x.test"><input></form><iframe src="http://x.test"></iframe><object data="x"></object><embed src="x">', (out: string) => expect(out).not.toMatch(/form|iframe|object|embed/)],
    ['drops attributes outside the list', '<img src="a.png" srcset="http://x.test/b.png 2x" background="http://x.test/c.png">', (out: string) => expect(out).not.toMatch(/srcset|background/)],
    ['keeps data- and aria- attributes', '<p data-x="1" aria-label="y">z</p>', (out: string) => expect(out).toBe('<p data-x="1" aria-label="y">z</p>')],
    ['drops meta refresh and base', '<meta http-equiv="refresh" content="0;url=http://x.test"><base href="http://x.test/"><p>x</p>', (out: string) => expect(out).toBe('<p>x</p>')],
  ])('%s', (_name, input, check) => check(sanitizeHtml(input)));
});

describe('blockRemoteImages', () => {
  it.each([
    ['<img src="https://x.test/a.png">', '<img data-blocked-src="https://x.test/a.png" src="">'],
    ["<IMG alt='a' SRC = 'http://x.test/a.png'>", "<IMG alt='a' data-blocked-src='http://x.test/a.png' src=''>"],
    // Unquoted values and local schemes stay.
    ['<img src=https://x.test/a.png>', '<img src=https://x.test/a.png>'],
    ['<img src="cid:a">', '<img src="cid:a">'],
    ['<video src="https://x.test/a.mp4">', '<video src="https://x.test/a.mp4">'],
    ['<td style="background: url(\'https://x.test/a.png\')">', '<td style="background: url(\'\')">'],
    ['<td style="background: url(https://x.test/a.png)">', '<td style="background: url()">'],
    ['<td style="background: URL( &quot;https://x.test/a.png&quot;)">', '<td style="background: URL( &quot;https://x.test/a.png&quot;)">'],
  ])('%s', (input, expected) => expect(blockRemoteImages(input)).toBe(expected));

  it('is idempotent', () => {
    const html = '<img src="https://x.test/a.png"><div style="background:url(http://x.test/b)"></div>';
    expect(blockRemoteImages(blockRemoteImages(html))).toBe(blockRemoteImages(html));
  });

  it.each([
    ['<img data-blocked-src="https://x.test/a.png" src="">', true],
    ["<img data-blocked-src = 'HTTP://x.test/a.png'>", true],
    ['<img data-blocked-src="cid:a">', false],
    ['<img src=https://x.test/a.png>', false],
  ])('hasBlockedImages(%s)', (html, expected) => expect(hasBlockedImages(blockRemoteImages(html))).toBe(expected));
});
