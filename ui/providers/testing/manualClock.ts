// A clock that moves only when the test says so. Waits end when the clock
// has been moved past them, in the order they fall due.
import type { Clock } from '../clock';

interface Waiter {
  at: number;
  seq: number;
  resolve(): void;
}

export class ManualClock implements Clock {
  private now: number;
  private waiters: Waiter[] = [];
  private seq = 0;

  // A whole second by default, so that seconds computed from it are exact.
  constructor(startMs = Date.UTC(2024, 0, 15, 9, 30, 0)) {
    this.now = startMs;
  }

  nowMs(): number {
    return this.now;
  }

  waitMs(ms: number): Promise<void> {
    return new Promise((resolve) => {
      this.waiters.push({ at: this.now + Math.max(0, ms), seq: this.seq++, resolve });
    });
  }

  // Moves the clock on and ends every wait that fell due meanwhile.
  advance(ms: number): void {
    this.now += ms;
    const due = this.waiters.filter((w) => w.at <= this.now).sort((a, b) => a.at - b.at || a.seq - b.seq);
    this.waiters = this.waiters.filter((w) => w.at > this.now);
    for (const w of due) w.resolve();
  }

  get pendingWaits(): number {
    return this.waiters.length;
  }
}
