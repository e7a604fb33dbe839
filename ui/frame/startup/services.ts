// What the application root needs from the other subsystems. The frame owns
// the order of start-up; each subsystem owns its step. A step whose module
// does not exist yet is an UNWIRED hook here and does nothing; the issue
// that builds the module replaces the hook with the module's function.
import { getSetting } from '../../store/settings';
import { runMigrations } from '../../store';

export type SyncProgress = { phase: string; current: number; total: number };
export type SyncStatus = 'syncing' | 'done' | 'error';
export type SyncStatusListener = (
  accountId: string,
  status: SyncStatus,
  progress?: SyncProgress | null,
  error?: string | null,
) => void;

// The account record of the account store.
export interface AccountItem {
  id: string;
  email: string;
  displayName: string | null;
  avatarUrl: string | null;
  isActive: boolean;
  provider: string;
}

// The columns of an accounts row that the frame maps.
export interface AccountRow {
  id: string;
  email: string;
  display_name: string | null;
  avatar_url: string | null;
  is_active: number;
  provider: string;
}

export function toAccountItem(row: AccountRow): AccountItem {
  return {
    id: row.id,
    email: row.email,
    displayName: row.display_name,
    avatarUrl: row.avatar_url,
    isActive: row.is_active === 1,
    provider: row.provider,
  };
}

export interface FrameServices {
  runMigrations(): Promise<void>;
  getSetting(key: string): Promise<string | null>;
  loadKeyMap(): Promise<void>;
  getAllAccounts(): Promise<AccountRow[]>;
  setAccounts(accounts: AccountItem[], wantedId?: string | null): void;
  getAccounts(): AccountItem[];
  getActiveAccountId(): string | null;
  initializeClients(): Promise<void>;
  getGmailClient(accountId: string): Promise<unknown>;
  syncSendAsAliases(client: unknown, accountId: string): Promise<void>;
  startBackgroundSync(accountIds: string[], skipImmediate?: boolean): void;
  stopBackgroundSync(): void;
  triggerSync(accountIds: string[]): Promise<void>;
  syncAccount(accountId: string): Promise<void>;
  flushQueue(): Promise<void>;
  onSyncStatus(listener: SyncStatusListener): () => void;
  friendlyConnectionError(text: string): string;
  backfillUncategorizedThreads(accountId: string): Promise<unknown>;
  initNotifications(): Promise<void>;
  registerGlobalComposeShortcut(): Promise<void>;
  unregisterGlobalComposeShortcut(): Promise<void> | void;
  initMailtoListeners(): Promise<() => void>;
  updateUnreadBadge(): Promise<void>;
  getIncompleteTaskCount(accountId: string): Promise<number>;
  startBackupScheduler(): void;
  stopBackupScheduler(): void;
  getSelectedThreadId(): string | null;
  selectThread(threadId: string | null): void;
}

// Stands in for the account store until it exists, with its setAccounts rule:
// the wanted id when the list holds it, else the first account, else none.
const interimAccounts = (() => {
  let accounts: AccountItem[] = [];
  let activeId: string | null = null;
  return {
    set(list: AccountItem[], wantedId?: string | null) {
      accounts = list;
      activeId = list.some((a) => a.id === wantedId) ? (wantedId as string) : (list[0]?.id ?? null);
    },
    get: () => accounts,
    active: () => activeId,
  };
})();

const nothing = async () => {};

export const frameServices: FrameServices = {
  runMigrations: () => runMigrations(),
  getSetting: (key) => getSetting(key),
  // UNWIRED: key map store (loadKeyMap).
  loadKeyMap: nothing,
  // UNWIRED: account data (getAllAccounts) and account store (setAccounts).
  getAllAccounts: async () => [],
  setAccounts: (list, wantedId) => interimAccounts.set(list, wantedId),
  getAccounts: () => interimAccounts.get(),
  getActiveAccountId: () => interimAccounts.active(),
  // UNWIRED: sync manager and providers (initializeClients, getGmailClient,
  // syncSendAsAliases, startBackgroundSync, stopBackgroundSync, triggerSync,
  // syncAccount, flushQueue, onSyncStatus, friendlyConnectionError).
  initializeClients: nothing,
  getGmailClient: async (accountId) => {
    throw new Error(`no hosted-mail client for ${accountId}`);
  },
  syncSendAsAliases: nothing,
  startBackgroundSync: () => {},
  stopBackgroundSync: () => {},
  triggerSync: nothing,
  syncAccount: nothing,
  flushQueue: nothing,
  onSyncStatus: () => () => {},
  friendlyConnectionError: (text) => text,
  // UNWIRED: assistant categorisation (backfillUncategorizedThreads).
  backfillUncategorizedThreads: nothing,
  // UNWIRED: notifications, global shortcut, mailto links, unread badge.
  initNotifications: nothing,
  registerGlobalComposeShortcut: nothing,
  unregisterGlobalComposeShortcut: () => {},
  initMailtoListeners: async () => () => {},
  updateUnreadBadge: nothing,
  // UNWIRED: task store (getIncompleteTaskCount).
  getIncompleteTaskCount: async () => 0,
  // UNWIRED: backup scheduler.
  startBackupScheduler: () => {},
  stopBackupScheduler: () => {},
  // UNWIRED: thread store (selectedThreadId, selectThread).
  getSelectedThreadId: () => null,
  selectThread: () => {},
};

// For the modules that are built later, and for tests.
export function wireFrameServices(parts: Partial<FrameServices>): void {
  Object.assign(frameServices, parts);
}

export function activeAccountIds(services: Pick<FrameServices, 'getAccounts'>): string[] {
  return services.getAccounts().filter((a) => a.isActive).map((a) => a.id);
}
