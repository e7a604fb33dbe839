// New-mail and follow-up notifications of the main window. A burst of new
// mail is gathered for 2 s into one notification. Each notification carries
// its own thread and account, so an action always acts on the notification
// the user clicked.
import * as shellNotification from '../../shell/notification';
import type { NotificationActionEvent, NotificationOptions } from '../../shell/notification';
import { getSetting } from '../../store/settings';
import { showMainWindow } from '../desktop/mainWindow';
import { engines } from '../engines';
import { navigateTo } from '../router/navigation';
import { useComposerStore, type ComposerOptions } from '../stores/composerStore';
import { replySubject } from '../../views/thread/replies';

export const GATHER_MS = 2000;
export const EMAIL_ACTION_TYPE = 'email';
export const PLAIN_ACTION_TYPE = 'default';

export interface NotificationData {
  threadId: string | null;
  accountId: string | null;
  fromAddress: string | null;
  subject: string | null;
}

export interface NotifierDeps {
  getSetting(key: string): Promise<string | null>;
  webPermission(): NotificationPermission | 'default';
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  registerActionTypes(types: shellNotification.NotificationActionType[]): Promise<void>;
  onAction(handler: (event: NotificationActionEvent) => void): Promise<() => void>;
  send(options: NotificationOptions): Promise<unknown>;
  showMainWindow(): Promise<void>;
  openComposer(options: ComposerOptions): void;
  archiveThread(accountId: string, threadId: string): Promise<void>;
  navigateTo(view: string, options: { threadId?: string }): Promise<void>;
}

const str = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

export function dataOf(extra: Record<string, unknown> | null | undefined): NotificationData {
  return {
    threadId: str(extra?.threadId),
    accountId: str(extra?.accountId),
    fromAddress: str(extra?.fromAddress),
    subject: str(extra?.subject),
  };
}

export function createNotifier(deps: NotifierDeps) {
  let initialised = false;
  // False until the setting and the permission have been read, so nothing
  // is requested behind the user's back before that.
  let enabled = false;
  let gathered = 0;
  let latest: { title: string; data: NotificationData } | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const show = (options: NotificationOptions) =>
    void deps.send(options).catch((error) => console.error('Failed to show notification:', error));

  async function onAction(event: NotificationActionEvent): Promise<void> {
    const data = dataOf(event.extra);
    if (event.actionId === 'reply' && data.threadId && data.accountId) {
      await deps.showMainWindow().catch(() => {});
      deps.openComposer({
        mode: 'reply',
        to: data.fromAddress ? [data.fromAddress] : [],
        subject: data.subject ? replySubject(data.subject, 'reply') : '',
        threadId: data.threadId,
      });
    } else if (event.actionId === 'archive' && data.threadId && data.accountId) {
      try {
        await deps.archiveThread(data.accountId, data.threadId);
      } catch (error) {
        console.error('Failed to archive from notification:', error);
      }
    } else {
      await deps.showMainWindow().catch(() => {});
      if (data.threadId) await deps.navigateTo('inbox', { threadId: data.threadId });
    }
  }

  async function permitted(): Promise<boolean> {
    const decided = deps.webPermission();
    if (decided !== 'default') return decided === 'granted';
    if (await deps.isPermissionGranted()) return true;
    return (await deps.requestPermission()) === 'granted';
  }

  return {
    async initNotifications(): Promise<void> {
      if (initialised) return;
      initialised = true;
      if ((await deps.getSetting('notifications_enabled')) === 'false') return;
      try {
        if (!(await permitted())) return;
      } catch (error) {
        console.error('Notification permission could not be read:', error);
        return;
      }
      enabled = true;
      try {
        await deps.registerActionTypes([
          { id: PLAIN_ACTION_TYPE, actions: [] },
          {
            id: EMAIL_ACTION_TYPE,
            actions: [
              { id: 'reply', title: 'Reply' },
              { id: 'archive', title: 'Archive' },
            ],
          },
        ]);
        await deps.onAction((event) => void onAction(event));
      } catch {
        // Notifications still show, without their actions.
      }
    },

    notifyNewMail(title: string, subject: string, threadId: string, accountId: string, fromAddress?: string | null): void {
      if (!enabled) return;
      gathered += 1;
      latest = { title, data: { threadId, accountId, fromAddress: fromAddress ?? null, subject } };
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        const count = gathered;
        gathered = 0;
        if (count === 1 && latest) {
          show({
            title: latest.title,
            body: latest.data.subject || '(No subject)',
            actionTypeId: EMAIL_ACTION_TYPE,
            extra: { ...latest.data },
          });
        } else if (count > 1) {
          // Several conversations: no single one to reply to or archive.
          show({ title: 'Orvalix', body: `${count} new emails`, actionTypeId: PLAIN_ACTION_TYPE, extra: {} });
        }
      }, GATHER_MS);
    },

    notifyFollowUp(subject: string, threadId: string, accountId: string): void {
      if (!enabled) return;
      show({
        title: 'Follow up needed',
        body: subject || '(No subject)',
        actionTypeId: EMAIL_ACTION_TYPE,
        extra: { threadId, accountId, fromAddress: null, subject },
      });
    },

    handleAction: onAction,
  };
}

const notifier = createNotifier({
  getSetting: (key) => getSetting(key),
  webPermission: () => (typeof Notification === 'undefined' ? 'default' : Notification.permission),
  isPermissionGranted: shellNotification.isPermissionGranted,
  requestPermission: shellNotification.requestPermission,
  registerActionTypes: shellNotification.registerActionTypes,
  onAction: shellNotification.onAction,
  send: shellNotification.sendNotification,
  showMainWindow,
  openComposer: (options) => useComposerStore.getState().openComposer(options),
  archiveThread: (accountId, threadId) => engines.archiveThread(accountId, threadId),
  navigateTo,
});

export const initNotifications = notifier.initNotifications;
export const notifyNewMail = notifier.notifyNewMail;
export const notifyFollowUp = notifier.notifyFollowUp;
export { showMainWindow };
