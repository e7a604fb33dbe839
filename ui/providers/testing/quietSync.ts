// Test fixture: one synchronisation run of the given accounts with the
// engine's progress lines kept out of the test output.
import { vi } from 'vitest';
import { clearAllProviders } from '../emailProvider';
import { resetSyncManagerForTests, triggerSync } from '../syncManager';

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
