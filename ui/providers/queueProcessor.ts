// The replay of the offline queue: the due rows, oldest first, each carried
// out once through the executor and then deleted, put back with a later due
// time, or marked failed. One run at a time per window: the job's timer and
// the return of the connection both ask for runs, and two runs at once would
// replay a row twice.
import { actionEnvironment, executeQueuedAction } from './emailActions';
import { getEmailProvider } from './emailProvider';
import { classifyError } from './errorClasses';
import {
  compactQueue,
  deleteOperation,
  getOperationStatus,
  getPendingOperations,
  getPendingOpsCount,
  incrementRetry,
  QUEUE_BATCH_SIZE,
  updateOperationStatus,
  type PendingOperationRow,
} from './offlineQueue';

export { QUEUE_BATCH_SIZE };
export const QUEUE_INTERVAL_MS = 30_000;

let running: Promise<void> | null = null;

export async function refreshPendingCount(): Promise<void> {
  actionEnvironment().setPendingOpsCount(await getPendingOpsCount());
}

// A send that will never go: it was counted as sent and its draft deleted,
// so the queue row is the message's only copy. It becomes a draft again and
// the user is told.
async function keepFailedSend(row: PendingOperationRow, params: Record<string, unknown>, reason: string) {
  const raw = typeof params.rawBase64Url === 'string' ? params.rawBase64Url : null;
  if (!raw) return;
  try {
    const threadId = typeof params.threadId === 'string' ? params.threadId : null;
    await (await getEmailProvider(row.account_id)).createDraft(raw, threadId);
    await actionEnvironment().notify('Message not sent', `It was saved to your drafts. ${reason}`);
  } catch (error) {
    console.error('[QueueProcessor] could not keep a failed send as a draft:', error);
    await actionEnvironment().notify('Message not sent', reason);
  }
}

async function replay(row: PendingOperationRow): Promise<void> {
  let params: Record<string, unknown> = {};
  try {
    await updateOperationStatus(row.id, 'executing');
    params = JSON.parse(row.params) as Record<string, unknown>;
    await executeQueuedAction(row.account_id, row.operation_type, params);
    await deleteOperation(row.id);
  } catch (error) {
    const classified = classifyError(error);
    if (classified.isRetryable) {
      await updateOperationStatus(row.id, 'pending', classified.message);
      await incrementRetry(row.id);
    } else {
      await updateOperationStatus(row.id, 'failed', classified.message);
    }
    if (row.operation_type === 'sendMessage' && (await getOperationStatus(row.id)) === 'failed') {
      await keepFailedSend(row, params, classified.message);
    }
  }
}

async function run(): Promise<void> {
  if (!actionEnvironment().isOnline()) return;
  await compactQueue();
  const rows = await getPendingOperations(null, QUEUE_BATCH_SIZE);
  if (rows.length === 0) {
    await refreshPendingCount();
    return;
  }
  for (const row of rows) {
    try {
      await replay(row);
    } catch (error) {
      // The queue itself could not be written; the row stays as it is and
      // the next row is tried.
      console.error('[QueueProcessor] could not record the replay of', row.id, error);
    }
  }
  await refreshPendingCount();
}

export function processPendingOperations(): Promise<void> {
  if (running) return Promise.resolve();
  running = run().finally(() => {
    running = null;
  });
  return running;
}

export async function flushQueue(): Promise<void> {
  try {
    await processPendingOperations();
  } catch (error) {
    console.error('[QueueProcessor] flush failed:', error);
  }
}
