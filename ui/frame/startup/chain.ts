// The main window's start-up, one step after another. The migrations come
// first and nothing can run without them; every later step stands alone: a
// failing step is logged and skipped, and the ones after it still run, so
// one broken subsystem does not silently stop sync, sending and the queue.
import {
  startAttachmentPreCache,
  startBundleChecker,
  startFollowUpChecker,
  startQueueProcessor,
  startScheduledSendChecker,
  startSnoozeChecker,
  startUpdateChecker,
} from '../jobs/jobs';
import { useTaskStore } from '../stores/taskStore';
import { useUiStore } from '../stores/uiStore';
import { restoreUiSettings } from './restoreSettings';
import { activeAccountIds, toAccountItem, type FrameServices } from './services';
import { installMailTestHooks } from './mailTestHooks';
import { installTestHooks } from './testHooks';

export const INIT_FAILED = 'Failed to initialize:';

export interface StartupJobs {
  startSnoozeChecker(): void;
  startScheduledSendChecker(): void;
  startFollowUpChecker(): void;
  startBundleChecker(): void;
  startQueueProcessor(): void;
  startAttachmentPreCache(): void;
  startUpdateChecker(): void;
}

export const startupJobs: StartupJobs = {
  startSnoozeChecker,
  startScheduledSendChecker,
  startFollowUpChecker,
  startBundleChecker,
  startQueueProcessor,
  startAttachmentPreCache,
  startUpdateChecker,
};

export interface StartupResult {
  // Set when the database could not be prepared; the page shows it instead
  // of an empty program.
  migrationError: unknown | null;
  mailtoUnlisten: (() => void) | null;
}

export async function runStartupChain(services: FrameServices, jobs: StartupJobs = startupJobs): Promise<StartupResult> {
  const result: StartupResult = { migrationError: null, mailtoUnlisten: null };
  try {
    await services.runMigrations();
  } catch (error) {
    console.error(INIT_FAILED, error);
    result.migrationError = error;
    return result;
  }

  const step = async (run: () => Promise<void> | void) => {
    try {
      await run();
    } catch (error) {
      console.error(INIT_FAILED, error);
    }
  };

  await step(() => restoreUiSettings(services.getSetting, useUiStore.getState()));
  await step(() => services.loadKeyMap());
  await step(async () => {
    const rows = await services.getAllAccounts();
    const wanted = await services.getSetting('active_account_id');
    services.setAccounts(rows.map(toAccountItem), wanted);
  });
  await step(() => services.initializeClients());
  await step(async () => {
    for (const account of services.getAccounts()) {
      if (!account.isActive || account.provider === 'caldav') continue;
      try {
        const client = await services.getGmailClient(account.id);
        await services.syncSendAsAliases(client, account.id);
      } catch (error) {
        console.warn(`Failed to fetch send-as aliases for ${account.id}:`, error);
      }
    }
  });
  await step(() => {
    const ids = activeAccountIds(services);
    if (ids.length > 0) services.startBackgroundSync(ids);
  });
  for (const start of [
    jobs.startSnoozeChecker,
    jobs.startScheduledSendChecker,
    jobs.startFollowUpChecker,
    jobs.startBundleChecker,
    jobs.startQueueProcessor,
    jobs.startAttachmentPreCache,
  ]) {
    await step(start);
  }
  await step(() => services.initNotifications());
  await step(() => void installTestHooks());
  await step(() => void installMailTestHooks());
  await step(() => services.registerGlobalComposeShortcut());
  await step(async () => {
    result.mailtoUnlisten = await services.initMailtoListeners();
  });
  await step(() => services.updateUnreadBadge());
  await step(async () => {
    const active = services.getActiveAccountId();
    if (active === null) return;
    useTaskStore.getState().setIncompleteCount(await services.getIncompleteTaskCount(active));
  });
  await step(jobs.startUpdateChecker);
  await step(() => services.startBackupScheduler());
  return result;
}
