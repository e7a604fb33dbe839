// The engines' only source of time. Every "now" and every wait of the
// synchronisation and the offline queue goes through here, so tests can put a
// clock of their own in place and move it on without waiting for real.
export interface Clock {
  nowMs(): number;
  waitMs(ms: number): Promise<void>;
}

export const systemClock: Clock = {
  nowMs: () => Date.now(),
  waitMs: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

let current: Clock = systemClock;

export const nowMs = (): number => current.nowMs();

// Whole Unix seconds, rounded down, as the store keeps times.
export const nowSeconds = (): number => Math.floor(current.nowMs() / 1000);

export const waitMs = (ms: number): Promise<void> => current.waitMs(ms);

// Test-only: installs `clock` and returns a function that puts the previous
// one back.
export function useClockForTests(clock: Clock): () => void {
  const previous = current;
  current = clock;
  return () => {
    if (current === clock) current = previous;
  };
}
