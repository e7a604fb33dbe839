// The moving background is decoration, and on some machines a costly one.
// Where WebKit paints without the GPU compositor (no usable GL, a software
// display, WEBKIT_DISABLE_COMPOSITING_MODE), every frame of the animation
// repaints the whole window on the page's main thread: ~60 ms a frame under
// Xvfb, back to back. Whatever else the page waits for runs only between two
// frames: a bridge reply, a timer, a click. There the blobs stop where they
// are; the picture stays and the page gets its main thread back. Where the
// compositor moves them, the main thread is free and they keep moving.

// Timers of no delay, one after another, come back within a few milliseconds
// each on an idle main thread. A wait longer than this one was spent behind
// something else, here a frame being painted.
export const LONG_WAIT_MS = 8;
// Held: more than this share of the watched time went in long waits.
export const HELD_SHARE = 0.5;
const WINDOW_MS = 500;
// Seen twice, a second apart, so that a burst of start-up work is not taken
// for painting.
const PROBES = 2;
const PROBE_GAP_MS = 1000;

export const STILL_CLASS = 'still-background';

export function mainThreadHeldByFrames(waits: readonly number[]): boolean {
  const total = waits.reduce((sum, w) => sum + w, 0);
  if (total <= 0) return false;
  const held = waits.filter((w) => w > LONG_WAIT_MS).reduce((sum, w) => sum + w, 0);
  return held / total > HELD_SHARE;
}

// Timers of no delay back to back for `windowMs`: how long each one waited.
export async function timerWaits(windowMs = WINDOW_MS): Promise<number[]> {
  const waits: number[] = [];
  const start = performance.now();
  while (performance.now() - start < windowMs) {
    const queued = performance.now();
    await new Promise((resolve) => setTimeout(resolve, 0));
    waits.push(performance.now() - queued);
  }
  return waits;
}

export interface MotionProbe {
  sample(): Promise<number[]>;
  wait(ms: number): Promise<void>;
}

const realProbe: MotionProbe = {
  sample: () => timerWaits(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

// Watches while the background moves and stops it on `root` when the frames
// hold the main thread. `decided` tells whether it did; `stop` ends the
// watch (the page unmounting).
export function watchBackgroundMotion(
  root: HTMLElement,
  probe: MotionProbe = realProbe,
): { stop: () => void; decided: Promise<boolean> } {
  let stopped = false;
  const decided = (async () => {
    for (let i = 0; i < PROBES; i++) {
      await probe.wait(PROBE_GAP_MS);
      if (stopped) return false;
      const waits = await probe.sample();
      if (stopped || !mainThreadHeldByFrames(waits)) return false;
    }
    root.classList.add(STILL_CLASS);
    return true;
  })();
  return {
    stop: () => {
      stopped = true;
    },
    decided,
  };
}
