import { afterEach, describe, expect, it } from 'vitest';
import { nowMs, nowSeconds, useClockForTests, waitMs } from './clock';
import { ManualClock } from './testing/manualClock';

describe('the engines clock', () => {
  let restore: (() => void) | null = null;
  afterEach(() => restore?.());

  it('a test clock stands in for now and for waits until it is put back', async () => {
    const clock = new ManualClock(Date.UTC(2024, 0, 1, 0, 0, 0, 999));
    restore = useClockForTests(clock);
    expect(nowMs()).toBe(Date.UTC(2024, 0, 1, 0, 0, 0, 999));
    // Seconds are rounded down, as the store keeps them.
    expect(nowSeconds()).toBe(Date.UTC(2024, 0, 1) / 1000);

    const ended: string[] = [];
    const waits = [
      waitMs(5000).then(() => ended.push('5 s')),
      waitMs(60_000).then(() => ended.push('60 s')),
      waitMs(5000).then(() => ended.push('5 s again')),
      waitMs(0).then(() => ended.push('at once')),
    ];
    clock.advance(0);
    await Promise.resolve();
    expect(ended).toEqual(['at once']);
    clock.advance(4999);
    await Promise.resolve();
    expect(ended).toEqual(['at once']);
    clock.advance(1);
    await Promise.all(waits.slice(0, 1).concat(waits.slice(2)));
    expect(ended).toEqual(['at once', '5 s', '5 s again']);
    expect(clock.pendingWaits).toBe(1);
    clock.advance(55_000);
    await Promise.all(waits);
    expect(ended).toEqual(['at once', '5 s', '5 s again', '60 s']);

    restore();
    restore = null;
    expect(nowMs()).not.toBe(clock.nowMs());
  });

  it('putting back an older clock does not undo a newer one', () => {
    const first = new ManualClock(1000);
    const second = new ManualClock(2000);
    const undoFirst = useClockForTests(first);
    const undoSecond = useClockForTests(second);
    undoFirst();
    expect(nowMs()).toBe(2000);
    undoSecond();
    expect(nowMs()).toBe(1000);
    restore = undoFirst;
  });
});
