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
const WINDOW_MS = 300;
// Enough for an idle thread's turns in the window; a bound should the clock stand still.
const MAX_TURNS = 2000;
// Held at two looks in a row, so that a burst of other work is not taken for
// painting. The watch goes on while the thread is free: the blobs may be
// covered at first (the start-up splash, a dialog) and painted only later.
const HELD_LOOKS = 2;
const LOOK_GAP_MS = 2000;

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
  while (performance.now() - start < windowMs && waits.length < MAX_TURNS) {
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

// Watches while the background moves and stops it on `root` once the frames
// hold the main thread. `decided` resolves to true then, and to false when
// `stop` ends the watch first (the page unmounting).
export function watchBackgroundMotion(
  root: HTMLElement,
  probe: MotionProbe = realProbe,
): { stop: () => void; decided: Promise<boolean> } {
  let stopped = false;
  const decided = (async () => {
    let held = 0;
    while (held < HELD_LOOKS) {
      await probe.wait(LOOK_GAP_MS);
      if (stopped) return false;
      const waits = await probe.sample();
      if (stopped) return false;
      held = mainThreadHeldByFrames(waits) ? held + 1 : 0;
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
