// Hands the mail engines what they need of this window (its online flag,
// its route, its pending count, notifications) and hands the frame the
// engines' entry points. Loaded by the start-up services; a window that
// shows a pop-out marks its sync manager delta-only.
import { setActionEnvironment } from '../../providers/emailActions';
import { imapDeltaSync } from '../../providers/imap/imapDeltaSync';
import { imapInitialSync } from '../../providers/imap/imapSync';
import { resetExecutingOperations } from '../../providers/offlineQueue';
import { flushQueue as flushOnce, processPendingOperations } from '../../providers/queueProcessor';
import { setProviderFactory } from '../../providers/emailProvider';
import { createHostedProvider } from '../../providers/hosted/gmailApiProvider';
import { getGmailClient } from '../../providers/hosted/gmailClient';
import { labelServerFor } from '../../providers/labelServers';
import { setImapSyncEngines } from '../../providers/syncEngines';
import { setLabelServerLookup } from '../../store/labelStore';
import { setDeltaOnly, triggerSync } from '../../providers/syncManager';
import { sendNotification } from '../../shell/notification';
import { wireEngines } from '../engines';
import { labelIdOfView } from '../../views/list/viewLabels';
import { frameActions } from './frameActions';
import { chooseEntryRoot } from '../entryChoice';
import { setJobTask } from '../jobs/jobs';
import { getCurrentThreadId, getCurrentView, openThread } from '../router/navigation';
import { useUiStore } from '../stores/uiStore';

setImapSyncEngines({ imapInitialSync, imapDeltaSync });
setProviderFactory('hosted', createHostedProvider);
setLabelServerLookup((accountId) => labelServerFor(accountId));

setActionEnvironment({
  isOnline: () => useUiStore.getState().isOnline,
  currentThreadId: () => getCurrentThreadId(),
  shownLabel: () => labelIdOfView(getCurrentView()),
  openThread: (threadId) => void openThread(threadId).catch((e) => console.warn('Could not open the next thread:', e)),
  triggerSync: (ids) => triggerSync(ids),
  setPendingOpsCount: (count) => useUiStore.getState().setPendingOpsCount(count),
  notify: async (title, body) => {
    try {
      await sendNotification({ title, body });
    } catch (error) {
      console.warn('Notification failed:', error);
    }
  },
});

wireEngines({
  ...frameActions,
  getThreadLabelClient: async (accountId) => {
    const client = await getGmailClient(accountId);
    return { modifyThreadLabels: async (threadId, add, remove) => void (await client.modifyThread(threadId, add, remove)) };
  },
});

const isPopout = typeof location !== 'undefined' && chooseEntryRoot(location.search) !== 'app';
if (isPopout) setDeltaOnly(true);

// Rows a replay left "executing" when the window died go back to "pending"
// before the first replay of this page, so each runs again exactly once.
let ready: Promise<void> | null = null;
const queueReady = () => (ready ??= resetExecutingOperations().catch((e) => console.error('[QueueProcessor] reset failed:', e)));

export async function replayQueue(): Promise<void> {
  await queueReady();
  await processPendingOperations();
}

export async function flushQueue(): Promise<void> {
  await queueReady();
  await flushOnce();
}

setJobTask('QueueProcessor', replayQueue);
