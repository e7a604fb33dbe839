// The routine behind every recurring background job of the main window.

export interface PeriodicJob {
  start(): void;
  stop(): void;
}

export const DEFAULT_JOB_INTERVAL_MS = 60_000;

// Runs the task once at start and then every interval. A failed run is logged
// under the job's name and the timer keeps going. A tick that comes while the
// previous run is still busy is skipped, so a slow run is never doubled up.
export function createPeriodicJob(
  name: string,
  task: () => Promise<unknown> | unknown,
  intervalMs: number = DEFAULT_JOB_INTERVAL_MS,
): PeriodicJob {
  let timer: ReturnType<typeof setInterval> | null = null;
  let busy = false;

  const run = async () => {
    if (busy) return;
    busy = true;
    try {
      await task();
    } catch (error) {
      console.error(`[${name}] check failed:`, error);
    } finally {
      busy = false;
    }
  };

  return {
    start() {
      if (timer !== null) return;
      void run();
      timer = setInterval(() => void run(), intervalMs);
    },
    stop() {
      if (timer === null) return;
      clearInterval(timer);
      timer = null;
    },
  };
}
