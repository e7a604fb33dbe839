// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import { mainThreadHeldByFrames, STILL_CLASS, watchBackgroundMotion, type MotionProbe } from './backgroundMotion';

const repeat = (wait: number, times: number) => Array<number>(times).fill(wait);

describe('mainThreadHeldByFrames', () => {
  // Waits as they were seen under Xvfb: software painting gives a few quick
  // turns between frames of ~60 ms; the compositor leaves the thread idle.
  it.each([
    ['idle thread', [...repeat(0, 140), ...repeat(1, 8), 5, 6], false],
    ['frames painted back to back', [0, 0, 61, 0, 0, 0, 58, 102, 0, 63, 60, 0, 0, 59], true],
    ['one burst of other work among quick turns', [...repeat(2, 150), 100], false],
    ['waits just at the limit', repeat(8, 50), false],
    ['waits just over the limit', repeat(9, 50), true],
    ['nothing seen', [], false],
    ['only zero waits (a coarse clock)', repeat(0, 30), false],
  ])('%s', (_, waits, held) => {
    expect(mainThreadHeldByFrames(waits)).toBe(held);
  });
});

// A probe that answers the given waits in turn and counts its pauses.
function scriptedProbe(samples: number[][]): MotionProbe & { pauses: number[]; taken: number } {
  const probe = {
    pauses: [] as number[],
    taken: 0,
    wait: async (ms: number) => {
      probe.pauses.push(ms);
    },
    sample: async () => samples[probe.taken++] ?? [],
  };
  return probe;
}

const HELD = [61, 0, 58, 60];
const FREE = repeat(1, 100);

describe('watchBackgroundMotion', () => {
  const root = document.documentElement;
  afterEach(() => root.classList.remove(STILL_CLASS));

  it.each([
    ['held at both looks: the motion stops', [HELD, HELD], true, 2],
    ['free at the first look: it goes on, and nobody looks again', [FREE, HELD], false, 1],
    ['held once, then free (start-up work): it goes on', [HELD, FREE], false, 2],
  ])('%s', async (_, samples, stilled, looks) => {
    const probe = scriptedProbe(samples);
    const watch = watchBackgroundMotion(root, probe);
    await expect(watch.decided).resolves.toBe(stilled);
    expect(root.classList.contains(STILL_CLASS)).toBe(stilled);
    expect(probe.taken).toBe(looks);
    // Each look comes a pause after the start or the last one.
    expect(probe.pauses.every((ms) => ms >= 1000)).toBe(true);
  });

  it('leaves the page alone once stopped (the page unmounted)', async () => {
    const probe = scriptedProbe([HELD, HELD]);
    const watch = watchBackgroundMotion(root, probe);
    watch.stop();
    await expect(watch.decided).resolves.toBe(false);
    expect(root.classList.contains(STILL_CLASS)).toBe(false);
    expect(probe.taken).toBe(0);
  });
});
