// @vitest-environment jsdom
// Which policy a body is written with, and when the bar offers to load
// images. The engine's refusal under each policy is checked in the real
// program.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { MessageBody, type MessageBodyProps } from './MessageBody';

afterEach(cleanup);

const REMOTE_HTML = '<p>Hi</p><img src="https://x.test/a.png">';

const base: MessageBodyProps = {
  html: REMOTE_HTML,
  text: null,
  messageId: 'm1',
  accountId: 'acc',
  fromAddress: 'ann@example.org',
  blockImages: true,
  senderAllowlisted: false,
};

const frame = () => document.querySelector('iframe[title="Email content"]') as HTMLIFrameElement;
const bar = () => screen.queryByText('Images hidden to protect your privacy.');

describe('MessageBody', () => {
  it.each([
    ['blocking on, unknown sender', {}, 'blocked', true],
    ['blocking off', { blockImages: false }, 'allowed', false],
    ['an allow-listed sender', { senderAllowlisted: true }, 'allowed', false],
    ['an allow-listed sender in Spam', { senderAllowlisted: true, isSpam: true }, 'blocked', true],
    ['an allow-listed sender failing authentication', { senderAllowlisted: true, authAggregate: 'fail' }, 'blocked', true],
    ['an allow-listed sender with a warning', { senderAllowlisted: true, authAggregate: 'warning' }, 'allowed', false],
    ['nothing remote to hold back', { html: '<p>Hi</p><img src="cid:a">' }, 'blocked', false],
    ['only an unquoted remote image', { html: '<p>Hi</p><img src=https://x.test/a.png>' }, 'blocked', true],
  ] as const)('%s', (_name, props, policy, barShown) => {
    render(<MessageBody {...base} {...props} />);
    expect(frame().dataset.framePolicy).toBe(policy);
    expect(frame().getAttribute('sandbox')).toBe('allow-same-origin allow-popups');
    expect(bar() !== null).toBe(barShown);
  });

  it('"Load images" writes the images into a new frame with the looser policy, for this view only', () => {
    let told = 0;
    const { rerender } = render(<MessageBody {...base} onLoadImages={() => (told += 1)} />);
    const first = frame();
    expect(first.contentDocument!.body.innerHTML).not.toMatch(/\ssrc="https:/);
    act(() => void fireEvent.click(screen.getByText('Load images')));
    expect(frame()).not.toBe(first);
    expect(frame().dataset.framePolicy).toBe('allowed');
    expect(frame().contentDocument!.body.innerHTML).toContain('src="https://x.test/a.png"');
    expect(bar()).toBeNull();
    expect(told).toBe(1);
    // Another message blocks again.
    rerender(<MessageBody {...base} messageId="m2" />);
    expect(frame().dataset.framePolicy).toBe('blocked');
  });

  it('shows plain text escaped and preformatted', () => {
    render(<MessageBody {...base} html={null} text={'<b>bold</b> & "quoted"'} />);
    const pre = frame().contentDocument!.querySelector('pre')!;
    expect(pre.textContent).toBe('<b>bold</b> & "quoted"');
    expect(pre.querySelector('b')).toBeNull();
    expect(bar()).toBeNull();
  });

  it('runs nothing the message holds', () => {
    render(<MessageBody {...base} html={'<p onclick="x()">a</p><script>x()</script>'} />);
    const body = frame().contentDocument!.body.innerHTML;
    expect(body).not.toMatch(/onclick|script/);
  });
});
