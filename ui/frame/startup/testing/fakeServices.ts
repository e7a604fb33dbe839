// A recording stand-in for the frame's services (migrations, accounts, sync,
// jobs), for the start-up page tests; never loaded by the program.
import { vi } from 'vitest';

import type { AccountItem, AccountRow, FrameServices, SyncStatusListener } from '../services';

export function accountRow(id: string, overrides: Partial<AccountRow> = {}): AccountRow {
  return { id, email: `${id}@example.org`, display_name: id, avatar_url: null, is_active: 1, provider: 'imap', ...overrides } as AccountRow;
}

export function fakeServices(rows: AccountRow[] = [], settings: Record<string, string> = {}) {
  const calls: string[] = [];
  let accounts: AccountItem[] = [];
  let activeId: string | null = null;
  let statusListener: SyncStatusListener | null = null;
  const record =
    <T,>(name: string, value?: T) =>
    async (...args: unknown[]) => {
      calls.push(args.length > 0 ? `${name}(${JSON.stringify(args)})` : name);
      return value as T;
    };
  const services: FrameServices = {
    runMigrations: record('runMigrations'),
    getSetting: async (key) => settings[key] ?? null,
    loadKeyMap: record('loadKeyMap'),
    getAllAccounts: async () => {
      calls.push('getAllAccounts');
      return rows;
    },
    setAccounts: (list, wanted) => {
      calls.push(`setAccounts(${list.map((a) => a.id).join(',')};${wanted ?? ''})`);
      accounts = list;
      activeId = list.some((a) => a.id === wanted) ? (wanted as string) : (list[0]?.id ?? null);
    },
    getAccounts: () => accounts,
    getActiveAccountId: () => activeId,
    initializeClients: record('initializeClients'),
    getGmailClient: async (id) => {
      calls.push(`getGmailClient(${id})`);
      return { id };
    },
    syncSendAsAliases: async (_client, id) => {
      calls.push(`syncSendAsAliases(${id})`);
    },
    startBackgroundSync: (ids, skip) => calls.push(`startBackgroundSync(${ids.join(',')}${skip ? ';skip' : ''})`),
    stopBackgroundSync: () => calls.push('stopBackgroundSync'),
    triggerSync: record('triggerSync'),
    syncAccount: record('syncAccount'),
    flushQueue: record('flushQueue'),
    onSyncStatus: (listener) => {
      calls.push('onSyncStatus');
      statusListener = listener;
      return () => (statusListener = null);
    },
    friendlyConnectionError: (t) => t,
    backfillUncategorizedThreads: record('backfill'),
    initNotifications: record('initNotifications'),
    registerGlobalComposeShortcut: record('registerGlobalComposeShortcut'),
    unregisterGlobalComposeShortcut: () => void calls.push('unregisterGlobalComposeShortcut'),
    initMailtoListeners: async () => {
      calls.push('initMailtoListeners');
      return () => calls.push('mailtoUnlisten');
    },
    updateUnreadBadge: record('updateUnreadBadge'),
    getIncompleteTaskCount: async (id) => {
      calls.push(`getIncompleteTaskCount(${id})`);
      return 7;
    },
    startBackupScheduler: () => calls.push('startBackupScheduler'),
    stopBackupScheduler: () => calls.push('stopBackupScheduler'),
    getSelectedThreadId: () => null,
    selectThread: vi.fn(),
  };
  const jobs = Object.fromEntries(
    [
      'startSnoozeChecker',
      'startScheduledSendChecker',
      'startFollowUpChecker',
      'startBundleChecker',
      'startQueueProcessor',
      'startAttachmentPreCache',
      'startUpdateChecker',
    ].map((name) => [name, () => void calls.push(name)]),
  ) as unknown as import('../chain').StartupJobs;
  return { services, jobs, calls, status: () => statusListener };
}
