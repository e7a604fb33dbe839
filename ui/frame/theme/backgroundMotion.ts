// The moving background is decoration, and on a machine that paints without
// a GPU a costly one: every frame blurs five large blobs and repaints the
// whole window under everything else. Left to CSS, WebKit draws it at the
// display's rate, back to back, whether anyone looks or not.
//
// So the style sheet keeps the blobs' animations paused, and this clock moves
// them on by hand: a few steps a second (the blobs drift a few pixels a
// second under an 80 px blur; more steps would show nothing more), and none
// at all while nobody can see them (window hidden or minimised) or while the
// user works elsewhere (window unfocused). Between two steps the page does
// no work for the background at all.

// Steps a second while the motion runs.
export const MOTION_FPS = 4;
export const STEP_MS = 1000 / MOTION_FPS;

export interface WindowState {
  hidden: boolean;
  focused: boolean;
  // The "reduce-motion" setting hides the background; nothing to move.
  reduced: boolean;
}

export function motionRuns(state: WindowState): boolean {
  return !state.hidden && state.focused && !state.reduced;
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
  return {
    state: () => ({
      hidden: doc.visibilityState === 'hidden',
      focused: doc.hasFocus(),
      reduced: doc.documentElement.classList.contains('reduce-motion'),
    }),
    seek: (ms) => {
      for (const animation of background.getAnimations({ subtree: true })) animation.currentTime = ms;
    },
    onChange: (listener) => {
      const classes = new MutationObserver(listener);
      classes.observe(doc.documentElement, { attributes: true, attributeFilter: ['class'] });
      doc.addEventListener('visibilitychange', listener);
      win.addEventListener('focus', listener);
      win.addEventListener('blur', listener);
      return () => {
        classes.disconnect();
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
