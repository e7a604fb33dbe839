// What the application root needs from the other subsystems. The frame owns
// the order of start-up; each subsystem owns its step. A step whose module
// does not exist yet is an UNWIRED hook here and does nothing; the issue
// that builds the module replaces the hook with the module's function.
import { runMigrations } from '../../store';
import { migrationProgressLog, pageSplashText } from './migrationProgress';
import { useAccountStore } from '../../store/accountStore';
import { getAllAccounts, toAccountItem, type AccountItem, type AccountRow } from '../../store/accounts';
import { getSetting } from '../../store/settings';
import { useThreadStore } from '../../store/threadStore';
import { registerGlobalComposeShortcut, unregisterGlobalComposeShortcut } from '../desktop/globalCompose';
import { initMailtoListeners } from '../desktop/mailto';
import { updateUnreadBadge } from '../desktop/unreadBadge';
// Installs the update check as the "update-checker" job's body.
import '../desktop/updateChecker';
import { useKeyMapStore } from '../keys/keyMapStore';
import { initNotifications } from '../notifications/notifications';
import { friendlyConnectionError } from '../../providers/errorClasses';
import {
  onSyncStatus,
  startBackgroundSync,
  stopBackgroundSync,
  syncAccount,
  triggerSync,
  type SyncProgress,
  type SyncStatus,
  type SyncStatusListener,
} from '../../providers/syncManager';
import { getGmailClient, initializeClients } from '../../providers/hosted/gmailClient';
import { flushQueue } from './mailWiring';
import { syncSendAsAliases, type SendAsClient } from '../../providers/hosted/sendAsSync';
import './composerWiring';
import './assistantWiring';
import './composerLibraryWiring';
import './hostedSyncWiring';
import './calendarWiring';
import './labelEditorWiring';
// Installs the organisation jobs' bodies and the hosted-mail sync's steps.
import './organisationWiring';
import './scheduledSendWiring';
import { wireThreadViews } from './threadWiring';
import { wireTaskViews } from './taskWiring';
import { getIncompleteTaskCount } from '../../calendar/tasks/tasks';
import { wireViews } from './viewWiring';
import { installBackupDialogs } from '../../backup/installDialogs';
import { recoverInterruptedBackups } from '../../backup/recovery';
import { startBackupScheduler, stopBackupScheduler } from '../../backup/scheduler';

export { toAccountItem, type AccountItem, type AccountRow };

export type { SyncProgress, SyncStatus, SyncStatusListener };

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

export const frameServices: FrameServices = {
  runMigrations: () => runMigrations(migrationProgressLog(console, pageSplashText())),
  getSetting: (key) => getSetting(key),
  loadKeyMap: () => useKeyMapStore.getState().loadKeyMap(),
  getAllAccounts: () => getAllAccounts(),
  setAccounts: (list, wantedId) => useAccountStore.getState().setAccounts(list, wantedId),
  getAccounts: () => useAccountStore.getState().accounts,
  getActiveAccountId: () => useAccountStore.getState().activeAccountId,
  initializeClients: () => initializeClients(),
  getGmailClient: (accountId) => getGmailClient(accountId),
  syncSendAsAliases: (client, accountId) => syncSendAsAliases(client as SendAsClient, accountId),
  startBackgroundSync: (ids, skipImmediate) => startBackgroundSync(ids, skipImmediate),
  stopBackgroundSync: () => stopBackgroundSync(),
  triggerSync: (ids) => triggerSync(ids),
  syncAccount: (id) => syncAccount(id),
  flushQueue: () => flushQueue(),
  onSyncStatus: (listener) => onSyncStatus(listener),
  friendlyConnectionError: (text) => friendlyConnectionError(text),
  // Loaded on first use: the first "done" of each account's sync.
  backfillUncategorizedThreads: (accountId) =>
    import('../../organisation/backfill').then((m) => m.backfillUncategorizedThreads(accountId)),
  initNotifications: () => initNotifications(),
  registerGlobalComposeShortcut: () => registerGlobalComposeShortcut(),
  unregisterGlobalComposeShortcut: () => unregisterGlobalComposeShortcut(),
  initMailtoListeners: () => initMailtoListeners(),
  updateUnreadBadge: () => updateUnreadBadge(),
  getIncompleteTaskCount: (accountId) => getIncompleteTaskCount(accountId),
  // Jobs a killed run left "running" are settled before any new run starts.
  startBackupScheduler: () => {
    void recoverInterruptedBackups()
      .catch((error: unknown) => console.warn('Could not settle interrupted backups:', error))
      .finally(() => startBackupScheduler());
  },
  stopBackupScheduler: () => stopBackupScheduler(),
  getSelectedThreadId: () => useThreadStore.getState().selectedThreadId,
  selectThread: (threadId) => useThreadStore.getState().selectThread(threadId),
};

wireViews((accountId) => frameServices.getGmailClient(accountId));
wireThreadViews();
wireTaskViews();
installBackupDialogs();

// For the modules that are built later, and for tests.
export function wireFrameServices(parts: Partial<FrameServices>): void {
  Object.assign(frameServices, parts);
}

export function activeAccountIds(services: Pick<FrameServices, 'getAccounts'>): string[] {
  return services.getAccounts().filter((a) => a.isActive).map((a) => a.id);
}
