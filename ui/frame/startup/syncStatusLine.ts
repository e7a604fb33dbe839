// The texts of the sync status line, and when they are cleared.
import type { SyncProgress, SyncStatus } from './services';

export const SYNC_DONE_CLEAR_MS = 2000;
export const SYNC_ERROR_CLEAR_MS = 8000;

export type StatusLineUpdate =
  | { kind: 'keep' }
  | { kind: 'show'; text: string; clearAfterMs: number | null; syncDone: boolean };

// Pure: the status line's answer to one report of the sync manager.
export function statusLineUpdate(
  status: SyncStatus,
  progress: SyncProgress | null | undefined,
  error: string | null | undefined,
  friendly: (text: string) => string,
): StatusLineUpdate {
  if (status === 'syncing') {
    if (!progress) return { kind: 'show', text: 'Syncing...', clearAfterMs: null, syncDone: false };
    switch (progress.phase) {
      case 'messages':
        return {
          kind: 'show',
          text: `Syncing: ${progress.current}/${progress.total} messages`,
          clearAfterMs: null,
          syncDone: false,
        };
      case 'labels':
        return { kind: 'show', text: 'Syncing labels...', clearAfterMs: null, syncDone: false };
      case 'threads':
        return {
          kind: 'show',
          text: `Building threads... (${progress.current}/${progress.total})`,
          clearAfterMs: null,
          syncDone: false,
        };
      default:
        return { kind: 'keep' };
    }
  }
  if (status === 'done') return { kind: 'show', text: 'Sync complete', clearAfterMs: SYNC_DONE_CLEAR_MS, syncDone: true };
  const text = error ? `Sync failed: ${friendly(error)}` : 'Sync failed';
  return { kind: 'show', text, clearAfterMs: SYNC_ERROR_CLEAR_MS, syncDone: true };
}

export interface StatusLineEffects {
  setText(text: string | null): void;
  friendlyConnectionError(text: string): string;
  raiseSyncDone(): void;
  updateUnreadBadge(): void;
  // Called on each account's first "done" of the page's life only, so every
  // account's threads get categories, not just the first one's.
  startBackfill(accountId: string): void;
}

// What the line last said of one account: the outcome of its last pass
// ("done" or the failure's text) and whether the pass now running showed
// itself.
interface AccountLine {
  outcome: string;
  busyShown: boolean;
}

// The periodic sync runs every few seconds; most passes bring nothing. The
// line speaks of changes only: an account's first pass, a pass that fetches
// messages or builds threads, an outcome other than the last one. A pass
// with nothing to fetch and the same outcome as before leaves the line as it
// is (the effects on views and the badge still run).
export function reportsChange(last: AccountLine | undefined, status: SyncStatus, progress: SyncProgress | null | undefined, text: string): boolean {
  if (!last) return true;
  if (status === 'syncing') return !!progress && (progress.phase === 'messages' || progress.phase === 'threads');
  const outcome = status === 'done' ? 'done' : text;
  return last.busyShown || last.outcome !== outcome;
}

// Holds the one pending clear. A new text cancels it, so an earlier
// success's timer never wipes a later failure.
export function createSyncStatusLine(effects: StatusLineEffects) {
  let clearTimer: ReturnType<typeof setTimeout> | null = null;
  const backfilled = new Set<string>();
  const accounts = new Map<string, AccountLine>();

  const cancelClear = () => {
    if (clearTimer !== null) clearTimeout(clearTimer);
    clearTimer = null;
  };

  return {
    handle(accountId: string, status: SyncStatus, progress?: SyncProgress | null, error?: string | null): void {
      const update = statusLineUpdate(status, progress, error, effects.friendlyConnectionError);
      if (update.kind === 'keep') return;
      const last = accounts.get(accountId);
      if (reportsChange(last, status, progress, update.text)) {
        cancelClear();
        effects.setText(update.text);
        if (update.clearAfterMs !== null) {
          clearTimer = setTimeout(() => {
            clearTimer = null;
            effects.setText(null);
          }, update.clearAfterMs);
        }
        if (status === 'syncing' && last) last.busyShown = true;
      }
      if (status !== 'syncing') accounts.set(accountId, { outcome: status === 'done' ? 'done' : update.text, busyShown: false });
      if (update.syncDone) effects.raiseSyncDone();
      if (status !== 'done') return;
      effects.updateUnreadBadge();
      if (!backfilled.has(accountId)) {
        backfilled.add(accountId);
        effects.startBackfill(accountId);
      }
    },
    dispose: cancelClear,
  };
}
