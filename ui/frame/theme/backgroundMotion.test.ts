// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import { mainThreadHeldByFrames, STILL_CLASS, watchBackgroundMotion } from './backgroundMotion';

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

// A probe that answers the given waits in turn, counts its pauses, and ends
// the watch when it has nothing more to answer.
function scriptedProbe(samples: number[][]) {
  const probe = {
    pauses: [] as number[],
    taken: 0,
    end: () => {},
    wait: async (ms: number) => {
      probe.pauses.push(ms);
    },
    sample: async () => {
      if (probe.taken >= samples.length) probe.end();
      return samples[probe.taken++] ?? [];
    },
  };
  return probe;
}

function watchWith(samples: number[][], root: HTMLElement) {
  const probe = scriptedProbe(samples);
  const watch = watchBackgroundMotion(root, probe);
  probe.end = watch.stop;
  return { probe, watch };
}

const HELD = [61, 0, 58, 60];
const FREE = repeat(1, 100);

describe('watchBackgroundMotion', () => {
  const root = document.documentElement;
  afterEach(() => root.classList.remove(STILL_CLASS));

  it.each([
    ['held at two looks in a row: the motion stops', [HELD, HELD], true, 2],
    ['free at first (covered by the splash), held later: it stops then', [FREE, FREE, HELD, HELD], true, 4],
    ['held once between free looks (other work): it goes on', [HELD, FREE, HELD, FREE], false, 5],
    ['never held: it goes on until the watch ends', [FREE, FREE, FREE], false, 4],
  ])('%s', async (_, samples, stilled, looks) => {
    const { probe, watch } = watchWith(samples, root);
    await expect(watch.decided).resolves.toBe(stilled);
    expect(root.classList.contains(STILL_CLASS)).toBe(stilled);
    expect(probe.taken).toBe(looks);
    // Each look comes a pause after the start or the last one.
    expect(probe.pauses).toHaveLength(looks);
    expect(probe.pauses.every((ms) => ms >= 1000)).toBe(true);
  });

  it('leaves the page alone once stopped (the page unmounted)', async () => {
    const { probe, watch } = watchWith([HELD, HELD], root);
    watch.stop();
    await expect(watch.decided).resolves.toBe(false);
    expect(root.classList.contains(STILL_CLASS)).toBe(false);
    expect(probe.taken).toBe(0);
  });
});
