// Test fixtures: the synchronisation with the engine's lines kept out of the
// test output — one run of given accounts, or every case of a test file.
import { afterEach, beforeEach, vi } from 'vitest';
import { useClockForTests } from '../clock';
import { clearAllProviders } from '../emailProvider';
import { resetSyncManagerForTests, triggerSync } from '../syncManager';
import { InstantClock } from './syncFixtures';

export interface QuietSyncOptions {
  // Forget the providers and the manager's state first, so that an account
  // added or changed since the last run is read afresh. Not from inside a
  // running backup, whose provider it would take away.
  fresh?: boolean;
}

export async function syncQuietly(ids: string[], options: QuietSyncOptions = {}): Promise<void> {
  if (options.fresh) {
    clearAllProviders();
    resetSyncManagerForTests();
  }
  vi.spyOn(console, 'log').mockImplementation(() => {});
  try {
    await triggerSync(ids);
  } finally {
    vi.restoreAllMocks();
  }
}

// For a test file of the synchronisation: every case runs on the instant
// clock, with what the sync writes to the console kept in `logs` (emptied
// before each case) instead of printed. `undo` takes a case's own restorers
// too; they run after the case, the last first.
export interface QuietCases {
  readonly logs: string[];
  readonly undo: (() => void)[];
}

export function useQuietInstantSync(): QuietCases {
  const logs: string[] = [];
  const undo: (() => void)[] = [];
  beforeEach(() => {
    logs.length = 0;
    undo.push(useClockForTests(new InstantClock()));
    for (const level of ['log', 'warn', 'error'] as const) {
      const spy = vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
        logs.push(args.map((a) => String(a)).join(' '));
      });
      undo.push(() => spy.mockRestore());
    }
  });
  afterEach(() => {
    while (undo.length > 0) undo.pop()!();
  });
  return { logs, undo };
}
