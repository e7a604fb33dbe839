// The one entry through which a window synchronises accounts: one run at a
// time, accounts asked for meanwhile merged into the next run, one account
// after another, each reported to the one status listener.
import { clearAccountHistoryId, getAccount } from '../store/accounts';
import { deleteFolderSyncStates } from '../store/folderSyncState';
import { deleteAllMessages } from '../store/messages';
import { getSetting } from '../store/settings';
import { countThreads, deleteAllThreads } from '../store/threads';
import { waitMs } from './clock';
import { errorText } from './errorClasses';
import { getImapCredential } from './imap/imapCredential';
import { dropSupersededSentCopies } from './imap/sentCopy';
import { imapSyncEngines, type ImapSyncProgress } from './syncEngines';

export const SYNC_INTERVAL_MS = 15_000;
export const DEFAULT_SYNC_PERIOD_DAYS = 365;

export type SyncStatus = 'syncing' | 'done' | 'error';
export interface SyncProgress {
  phase: string;
  current: number;
  total: number;
}
export type SyncStatusListener = (
  accountId: string,
  status: SyncStatus,
  progress?: SyncProgress | null,
  error?: string | null,
) => void;

// What a window's sync manager calls for the passes it does not own: the
// hosted-mail engines and the calendars (installed by their modules).
export interface SyncHooks {
  syncGmailAccount(accountId: string, daysBack: number, report: (progress: SyncProgress) => void): Promise<void>;
  syncAccountCalendars(accountId: string): Promise<void>;
}

const hooks: SyncHooks = {
  syncGmailAccount: async (accountId) => {
    throw new Error(`Hosted-mail synchronisation is not available yet for account ${accountId}`);
  },
  syncAccountCalendars: async () => {},
};

export function setSyncHooks(parts: Partial<SyncHooks>): void {
  Object.assign(hooks, parts);
}

// Module state of this window.
let backgroundGeneration = 0;
let currentRun: Promise<void> | null = null;
let pending: string[] | null = null;
let listener: SyncStatusListener | null = null;
// A pop-out window runs deltas only: a full pass deletes placeholders by
// message id and would take rows the main window's run is writing.
let deltaOnly = false;
// Accounts whose full-pass fallback (an empty delta on an empty store) has
// run in this page's life.
const fallbackDone = new Set<string>();

export function setDeltaOnly(on: boolean): void {
  deltaOnly = on;
}

export function mapSyncPhase(phase: string): string {
  switch (phase) {
    case 'folders':
      return 'labels';
    case 'threading':
    case 'storing_threads':
      return 'threads';
    default:
      return phase;
  }
}

export function parseSyncPeriod(value: string | null): number {
  const match = /^\d+/.exec((value ?? '').trim());
  const days = match ? Number.parseInt(match[0], 10) : 0;
  return days > 0 && Number.isSafeInteger(days) ? days : DEFAULT_SYNC_PERIOD_DAYS;
}

const report: SyncStatusListener = (accountId, status, progress, error) => {
  try {
    listener?.(accountId, status, progress ?? null, error ?? null);
  } catch (e) {
    console.error('[syncManager] status listener failed:', e);
  }
};

const raise = (name: string) => {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(name));
};

const forward = (accountId: string) => (p: ImapSyncProgress) =>
  report(accountId, 'syncing', { phase: mapSyncPhase(p.phase), current: p.current, total: p.total });

async function syncImapAccount(accountId: string): Promise<void> {
  const account = await getAccount(accountId);
  if (!account) throw new Error('Account not found');
  if (account.auth_method === 'oauth2') await getImapCredential(account);
  const days = parseSyncPeriod(await getSetting('sync_period_days'));
  const engines = imapSyncEngines();
  if (account.history_id || deltaOnly) {
    const delta = await engines.imapDeltaSync(accountId, days);
    if (
      !deltaOnly &&
      delta.messages.length === 0 &&
      !fallbackDone.has(accountId) &&
      (await countThreads(accountId)) === 0
    ) {
      fallbackDone.add(accountId);
      console.warn(
        `[syncManager] IMAP delta sync returned 0 new messages and DB has 0 threads for ${accountId} — forcing full re-sync`,
      );
      await clearAccountHistoryId(accountId);
      await deleteFolderSyncStates(accountId);
      await engines.imapInitialSync(accountId, days, forward(accountId));
    }
  } else {
    await engines.imapInitialSync(accountId, days, forward(accountId));
  }
  try {
    await dropSupersededSentCopies(accountId);
  } catch (error) {
    console.warn('[syncManager] Could not drop local copies of sent messages:', error);
  }
}

async function syncOneAccount(accountId: string): Promise<void> {
  try {
    const account = await getAccount(accountId);
    if (!account) throw new Error('Account not found');
    report(accountId, 'syncing');
    console.log(
      `[syncManager] Syncing account ${accountId} (provider=${account.provider}, history_id=${account.history_id ?? null})`,
    );
    if (account.provider === 'caldav') {
      await hooks.syncAccountCalendars(accountId);
      report(accountId, 'done');
      return;
    }
    if (account.provider === 'imap') {
      await syncImapAccount(accountId);
    } else {
      const days = parseSyncPeriod(await getSetting('sync_period_days'));
      await hooks.syncGmailAccount(accountId, days, (p) => report(accountId, 'syncing', p));
    }
    report(accountId, 'done');
    raise('tamsel-sync-done');
    hooks.syncAccountCalendars(accountId).catch((error) => {
      console.warn(`[syncManager] Calendar sync error for ${accountId}:`, error);
    });
  } catch (error) {
    const text = errorText(error);
    console.error(`[syncManager] Sync failed for account ${accountId}:`, text);
    report(accountId, 'error', null, text);
  }
}

function runSyncQueue(accountIds: readonly string[]): Promise<void> {
  if (currentRun) {
    const list = pending ?? [];
    for (const id of accountIds) if (!list.includes(id)) list.push(id);
    pending = list;
    return currentRun;
  }
  const run = (async () => {
    try {
      for (const id of accountIds) await syncOneAccount(id);
    } finally {
      currentRun = null;
    }
    const next = pending;
    pending = null;
    if (next && next.length > 0) await runSyncQueue(next);
  })();
  currentRun = run;
  return run;
}

export function triggerSync(accountIds: string[]): Promise<void> {
  return runSyncQueue(accountIds).catch((error) => console.error('[syncManager] run failed:', error));
}

export const syncAccount = (accountId: string): Promise<void> => triggerSync([accountId]);

// The timer is a loop of waits on the engines' clock; a newer start or a
// stop ends the loop at its next wake.
export function startBackgroundSync(accountIds: string[], skipImmediate = false): void {
  stopBackgroundSync();
  const generation = backgroundGeneration;
  const ids = [...accountIds];
  if (!skipImmediate) void triggerSync(ids);
  void (async () => {
    for (;;) {
      await waitMs(SYNC_INTERVAL_MS);
      if (generation !== backgroundGeneration) return;
      void triggerSync(ids);
    }
  })();
}

export function stopBackgroundSync(): void {
  backgroundGeneration += 1;
}

export function onSyncStatus(next: SyncStatusListener): () => void {
  listener = next;
  return () => {
    listener = null;
  };
}

export async function forceFullSync(accountIds: string[]): Promise<void> {
  for (const id of accountIds) await clearAccountHistoryId(id);
  await triggerSync(accountIds);
}

export async function resyncAccount(accountId: string): Promise<void> {
  await deleteAllThreads(accountId);
  await deleteAllMessages(accountId);
  await clearAccountHistoryId(accountId);
  await deleteFolderSyncStates(accountId);
  await triggerSync([accountId]);
}

// Test-only: forgets the module state between tests.
export function resetSyncManagerForTests(): void {
  stopBackgroundSync();
  currentRun = null;
  pending = null;
  listener = null;
  deltaOnly = false;
  fallbackDone.clear();
}
