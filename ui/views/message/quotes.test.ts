// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';

import { buildReplyRequest, type ReplySource } from '../thread/replies';
import { buildForwardQuote, buildReplyQuote, QUOTE_STYLE, quoteForForward, quoteForReply, type QuoteMessage } from './quotes';

const DATE = Date.UTC(2024, 4, 1, 12, 0, 0);
const local = new Date(DATE).toLocaleString();

const message = (over: Partial<QuoteMessage> = {}): QuoteMessage => ({
  from_name: 'Anna',
  from_address: 'anna@example.com',
  date: DATE,
  subject: 'Plans',
  to_addresses: 'bob@example.com, carl@example.com',
  body_html: '<p>Hello</p>',
  body_text: 'Hello',
  ...over,
});

const shown = { remoteImagesShown: true };
const hidden = { remoteImagesShown: false };

describe('reply and forward quotes', () => {
  it('a reply quote is the block under "On …, … wrote:"', () => {
    expect(buildReplyQuote(message(), shown)).toBe(
      `<br><br><div style="${QUOTE_STYLE}">On ${local}, Anna &lt;anna@example.com&gt; wrote:<br><p>Hello</p></div>`,
    );
  });

  it('a forward quote carries the forwarded header lines', () => {
    expect(buildForwardQuote(message(), shown)).toBe(
      '<br><br>---------- Forwarded message ---------<br>From: Anna &lt;anna@example.com&gt;<br>' +
        `Date: ${local}<br>Subject: Plans<br>To: bob@example.com, carl@example.com<br><br><p>Hello</p>`,
    );
  });

  it('the views and the composer share one builder', () => {
    expect(quoteForReply).toBe(buildReplyQuote);
    expect(quoteForForward).toBe(buildForwardQuote);
  });

  // Each row: the message, then texts the reply and the forward quote must
  // hold and must not hold.
  it.each<[string, Partial<QuoteMessage>, string[], string[]]>([
    ['a name with "&" and "<" is escaped', { from_name: 'Tom & <Jerry>' }, ['Tom &amp; &lt;Jerry&gt; &lt;anna@example.com&gt;'], ['<Jerry>']],
    ['an address with "<" is escaped', { from_name: null, from_address: 'a<b@example.com' }, ['a&lt;b@example.com'], ['a<b@']],
    ['a subject and To with markup are escaped (forward)', { subject: '<b>x</b>', to_addresses: '"A" <a@x>' }, [], ['<b>x</b>', '<a@x>']],
    ['a plain-text body is escaped, not read as HTML', { body_html: null, body_text: '1 < 2 & <i>not</i> italic' }, ['1 &lt; 2 &amp; &lt;i&gt;not&lt;/i&gt; italic'], ['<i>']],
    ['a script in the HTML body is dropped', { body_html: '<p>ok</p><script>alert(1)</script><img src=x onerror="alert(2)">' }, ['<p>ok</p>'], ['<script', 'alert(1)', 'onerror']],
    ['no body at all', { body_html: null, body_text: null }, [], ['null', 'undefined']],
  ])('%s', (_, over, present, absent) => {
    for (const quote of [buildReplyQuote(message(over), shown), buildForwardQuote(message(over), shown)]) {
      for (const text of absent) expect(quote).not.toContain(text);
    }
    for (const text of present) expect(buildReplyQuote(message(over), shown)).toContain(text);
  });

  it.each<[string, Partial<QuoteMessage>, string]>([
    ['a name and an address', {}, 'Anna &lt;anna@example.com&gt;'],
    ['a name without an address', { from_address: null }, 'Anna &lt;&gt;'],
    ['an address alone', { from_name: null }, 'anna@example.com'],
    ['nobody', { from_name: null, from_address: null }, 'Unknown'],
  ])('reply sender: %s', (_, over, sender) => {
    expect(buildReplyQuote(message(over), shown)).toContain(`, ${sender} wrote:<br>`);
  });

  const remote = '<p>Hi</p><img src="https://tracker.example/p.gif" alt="pixel"><div style="background:url(https://tracker.example/bg.png)">x</div>';

  it('remote images stay blocked in the quote unless the view shows them', () => {
    const blocked = buildReplyQuote(message({ body_html: remote }), hidden);
    expect(blocked).not.toMatch(/(^|[\s<])src="https:/);
    expect(blocked).not.toContain('url(https://tracker.example/bg.png)');
    expect(blocked).toContain('data-blocked-src="https://tracker.example/p.gif"');
    const forward = buildForwardQuote(message({ body_html: remote }), hidden);
    expect(forward).not.toMatch(/(^|[\s<])src="https:/);
  });

  it('remote images the view shows are carried into the quote', () => {
    expect(buildReplyQuote(message({ body_html: remote }), shown)).toContain('src="https://tracker.example/p.gif"');
  });
});

describe('reply requests', () => {
  const source = (over: Partial<ReplySource> = {}): ReplySource => ({
    ...message(),
    id: 'm3',
    thread_id: 't1',
    reply_to: null,
    cc_addresses: null,
    ...over,
  });

  it.each<[string, Partial<ReplySource>, 'reply' | 'replyAll' | 'forward', string[], string[] | undefined]>([
    ['reply goes to the sender, by name', {}, 'reply', ['Anna <anna@example.com>'], undefined],
    ['reply to a sender without a name', { from_name: null }, 'reply', ['anna@example.com'], undefined],
    ['reply prefers Reply-To', { reply_to: 'list@example.com' }, 'reply', ['list@example.com'], undefined],
    ['reply to nobody', { from_address: null }, 'reply', [], undefined],
    ['reply all: sender first, then To in order', {}, 'replyAll', ['Anna <anna@example.com>', 'bob@example.com', 'carl@example.com'], []],
    ['reply all: an address that is sender and recipient once', { to_addresses: 'bob@example.com, Anna@Example.com' }, 'replyAll', ['Anna <anna@example.com>', 'bob@example.com'], []],
    ['reply all: Cc entries trimmed, empty ones dropped', { cc_addresses: ' dan@example.com , ,eve@example.com' }, 'replyAll', ['Anna <anna@example.com>', 'bob@example.com', 'carl@example.com'], ['dan@example.com', 'eve@example.com']],
    [
      'reply all: the own address left out of To and Cc, in any case and with a name',
      { to_addresses: 'Me <ME@example.com>, bob@example.com', cc_addresses: 'me@example.com, dan@example.com' },
      'replyAll',
      ['Anna <anna@example.com>', 'bob@example.com'],
      ['dan@example.com'],
    ],
    ['forward has no recipients', {}, 'forward', [], undefined],
  ])('%s', (_, over, mode, to, cc) => {
    const request = buildReplyRequest(source(over), mode, shown, 'me@example.com');
    expect(request.to).toEqual(to);
    expect(request.cc).toEqual(cc);
    expect(request.mode).toBe(mode);
    expect(request.threadId).toBe('t1');
    expect(request.inReplyToMessageId).toBe('m3');
  });

  it.each<[string | null, 'reply' | 'forward', string]>([
    ['Plans', 'reply', 'Re: Plans'],
    ['Re: Plans', 'reply', 'Re: Plans'],
    ['re: Plans', 'reply', 'Re: re: Plans'],
    ['Fwd: Plans', 'forward', 'Fwd: Plans'],
    ['Plans', 'forward', 'Fwd: Plans'],
    [null, 'reply', 'Re: '],
  ])('subject %j, %s → %j', (subject, mode, want) => {
    expect(buildReplyRequest(source({ subject }), mode, shown).subject).toBe(want);
  });

  it('the body is the matching quote', () => {
    expect(buildReplyRequest(source(), 'reply', shown).bodyHtml).toBe(buildReplyQuote(source(), shown));
    expect(buildReplyRequest(source(), 'forward', shown).bodyHtml).toBe(buildForwardQuote(source(), shown));
  });
});
