// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { pageMotionHost, REST_AFTER_MS } from './backgroundMotion';

describe('pageMotionHost', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'performance'] }));
  afterEach(() => vi.useRealTimers());

  it('tells of the rest half a minute after the last input, and of the next input at once', () => {
    const host = pageMotionHost(document.createElement('div'));
    let changes = 0;
    const unlisten = host.onChange(() => changes++);
    expect(host.state().inUse).toBe(true);

    // Input goes on: the rest is counted from the last of it.
    vi.advanceTimersByTime(20_000);
    window.dispatchEvent(new Event('pointermove'));
    vi.advanceTimersByTime(REST_AFTER_MS - 1000);
    expect(host.state().inUse).toBe(true);
    expect(changes).toBe(0);
    vi.advanceTimersByTime(1001);
    expect(host.state().inUse).toBe(false);
    expect(changes).toBe(1);

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'j' }));
    expect(host.state().inUse).toBe(true);
    expect(changes).toBe(2);
    window.dispatchEvent(new Event('pointermove')); // already in use: no news
    expect(changes).toBe(2);

    unlisten();
    vi.advanceTimersByTime(2 * REST_AFTER_MS);
    window.dispatchEvent(new Event('pointermove'));
    expect(changes).toBe(2);
  });
});
