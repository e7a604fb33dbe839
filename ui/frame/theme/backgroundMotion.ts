// The moving background is decoration, and on a machine that paints without
// a GPU a costly one: every frame blurs five large blobs and repaints the
// whole window under everything else. Left to CSS, WebKit draws it at the
// display's rate, back to back, whether anyone looks or not.
//
// So the style sheet keeps the blobs' animations paused, and this clock moves
// them on by hand: a few steps a second (the blobs drift a few pixels a
// second under an 80 px blur; more steps would show nothing more), and none
// at all while nobody can see them (window hidden or minimised), while the
// user works elsewhere (window unfocused) or while nobody uses the window
// (no key, click or pointer move for a while): a program at rest costs
// nothing. Between two steps the page does no work for the background.

// Steps a second while the motion runs.
export const MOTION_FPS = 4;
export const STEP_MS = 1000 / MOTION_FPS;
// Without input for this long the window is at rest.
export const REST_AFTER_MS = 30_000;

export interface WindowState {
  hidden: boolean;
  focused: boolean;
  // The user touched the window (key, click, wheel, pointer) within REST_AFTER_MS.
  inUse: boolean;
  // The "reduce-motion" setting hides the background; nothing to move.
  reduced: boolean;
}

export function motionRuns(state: WindowState): boolean {
  return !state.hidden && state.focused && state.inUse && !state.reduced;
}

// Motion time: it advances only while the motion runs, so the blobs go on
// from where they stopped rather than jumping by the time they were away.
export class MotionClock {
  private elapsed = 0;
  private since: number | null = null;

  constructor(private readonly now: () => number) {}

  get running(): boolean {
    return this.since !== null;
  }

  start(): void {
    if (this.since === null) this.since = this.now();
  }

  stop(): void {
    if (this.since === null) return;
    this.elapsed += this.now() - this.since;
    this.since = null;
  }

  time(): number {
    return this.since === null ? this.elapsed : this.elapsed + this.now() - this.since;
  }
}

// What the clock needs of the page, so that tests can stand in for it.
export interface MotionHost {
  state(): WindowState;
  // Puts every blob at the motion time `ms` of its own animation.
  seek(ms: number): void;
  onChange(listener: () => void): () => void;
  every(ms: number, tick: () => void): () => void;
  now(): number;
}

// Runs the clock while `host` says the motion runs; `stop` ends it for good.
export function driveBackgroundMotion(host: MotionHost): { stop: () => void } {
  const clock = new MotionClock(host.now);
  let cancelTicks: (() => void) | null = null;
  const step = () => host.seek(clock.time());
  const update = () => {
    if (motionRuns(host.state())) {
      if (clock.running) return;
      clock.start();
      step();
      cancelTicks = host.every(STEP_MS, step);
    } else if (clock.running) {
      clock.stop();
      cancelTicks?.();
      cancelTicks = null;
    }
  };
  const unlisten = host.onChange(update);
  update();
  return {
    stop: () => {
      unlisten();
      clock.stop();
      cancelTicks?.();
      cancelTicks = null;
    },
  };
}

// The page's own host: the blobs under `background`, the window's visibility
// and focus, and the "reduce-motion" class on the document element.
export function pageMotionHost(background: HTMLElement, win: Window = window): MotionHost {
  const doc = win.document;
  let lastInput = win.performance.now();
  const inUse = () => win.performance.now() - lastInput < REST_AFTER_MS;
  return {
    state: () => ({
      hidden: doc.visibilityState === 'hidden',
      focused: doc.hasFocus(),
      inUse: inUse(),
      reduced: doc.documentElement.classList.contains('reduce-motion'),
    }),
    seek: (ms) => {
      for (const animation of background.getAnimations({ subtree: true })) animation.currentTime = ms;
    },
    onChange: (listener) => {
      const classes = new MutationObserver(listener);
      classes.observe(doc.documentElement, { attributes: true, attributeFilter: ['class'] });
      // One timer for the rest, armed again at its end while input went on:
      // a pointer move costs a clock read, not a timer.
      let restTimer: number | null = null;
      const armRest = () => {
        const left = REST_AFTER_MS - (win.performance.now() - lastInput);
        restTimer = win.setTimeout(() => {
          restTimer = null;
          if (inUse()) armRest();
          else listener();
        }, Math.max(left, 0) + 1);
      };
      const onInput = () => {
        const wasResting = !inUse();
        lastInput = win.performance.now();
        if (restTimer === null) armRest();
        if (wasResting) listener();
      };
      const inputs = ['pointermove', 'pointerdown', 'keydown', 'wheel'] as const;
      for (const name of inputs) win.addEventListener(name, onInput, { capture: true, passive: true });
      doc.addEventListener('visibilitychange', listener);
      win.addEventListener('focus', listener);
      win.addEventListener('blur', listener);
      armRest();
      return () => {
        classes.disconnect();
        if (restTimer !== null) win.clearTimeout(restTimer);
        for (const name of inputs) win.removeEventListener(name, onInput, { capture: true });
        doc.removeEventListener('visibilitychange', listener);
        win.removeEventListener('focus', listener);
        win.removeEventListener('blur', listener);
      };
    },
    every: (ms, tick) => {
      const id = win.setInterval(tick, ms);
      return () => win.clearInterval(id);
    },
    now: () => win.performance.now(),
  };
}
