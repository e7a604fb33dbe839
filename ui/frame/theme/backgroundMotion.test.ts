import { describe, expect, it } from 'vitest';

import { driveBackgroundMotion, motionRuns, STEP_MS, type MotionHost, type WindowState } from './backgroundMotion';

describe('motionRuns', () => {
  it.each([
    ['shown and focused', { hidden: false, focused: true, inUse: true, reduced: false }, true],
    ['hidden or minimised', { hidden: true, focused: true, inUse: true, reduced: false }, false],
    ['shown but another window has the focus', { hidden: false, focused: false, inUse: true, reduced: false }, false],
    ['shown and focused, but nobody has touched it for a while', { hidden: false, focused: true, inUse: false, reduced: false }, false],
    ['background hidden by the reduce-motion setting', { hidden: false, focused: true, inUse: true, reduced: true }, false],
  ])('%s', (_, state, runs) => {
    expect(motionRuns(state)).toBe(runs);
  });
});

interface FakeHost {
  current: WindowState;
  time: number;
  seeks: number[];
  timers: Map<number, () => void>;
  listeners: Set<() => void>;
  nextId: number;
  set(state: Partial<WindowState>): void;
  advance(ms: number): void;
  api: MotionHost;
}

// A window whose state, clock and timer the test moves by hand.
function fakeHost(initial: WindowState): FakeHost {
  const host: FakeHost = {
    current: { ...initial },
    time: 0,
    seeks: [] as number[],
    timers: new Map<number, () => void>(),
    listeners: new Set<() => void>(),
    nextId: 0,
    set(state: Partial<WindowState>) {
      host.current = { ...host.current, ...state };
      for (const l of host.listeners) l();
    },
    advance(ms: number) {
      for (let t = 0; t < ms; t += STEP_MS) {
        host.time += STEP_MS;
        for (const tick of host.timers.values()) tick();
      }
    },
    api: {
      state: () => host.current,
      seek: (ms: number) => host.seeks.push(ms),
      onChange: (l: () => void) => {
        host.listeners.add(l);
        return () => host.listeners.delete(l);
      },
      every: (_ms: number, tick: () => void) => {
        const id = host.nextId++;
        host.timers.set(id, tick);
        return () => host.timers.delete(id);
      },
      now: () => host.time,
    },
  };
  return host;
}

describe('driveBackgroundMotion', () => {
  it('steps the blobs at the capped rate only while the window is seen and focused, and goes on from where it stopped', () => {
    const host = fakeHost({ hidden: false, focused: true, inUse: true, reduced: false });
    const motion = driveBackgroundMotion(host.api);
    host.advance(1000);
    expect(host.seeks).toEqual([0, 250, 500, 750, 1000]);

    host.set({ hidden: true });
    expect(host.timers.size).toBe(0);
    host.time += 60_000; // a minute in the tray
    host.set({ hidden: false });
    host.advance(250);
    expect(host.seeks.slice(-2)).toEqual([1000, 1250]);

    host.set({ inUse: false }); // at rest
    expect(host.timers.size).toBe(0);
    host.set({ inUse: true });
    host.set({ focused: false });
    host.set({ focused: false }); // repeated events start nothing
    expect(host.timers.size).toBe(0);
    host.set({ focused: true });
    host.set({ focused: true });
    expect(host.timers.size).toBe(1);

    motion.stop();
    expect(host.timers.size).toBe(0);
    expect(host.listeners.size).toBe(0);
  });

  it('starts no clock while the window starts hidden, unfocused or with the background off', () => {
    for (const state of [
      { hidden: true, focused: false, inUse: true, reduced: false },
      { hidden: false, focused: false, inUse: true, reduced: false },
      { hidden: false, focused: true, inUse: false, reduced: false },
      { hidden: false, focused: true, inUse: true, reduced: true },
    ]) {
      const host = fakeHost(state);
      driveBackgroundMotion(host.api);
      host.advance(1000);
      expect(host.seeks).toEqual([]);
      expect(host.timers.size).toBe(0);
    }
  });
});
