// A draft saved while offline waits in the offline queue as one creation.
// Later saves of the same message rewrite that row instead of queueing
// another creation, and a send or discard removes it. Only a row still
// "pending" is touched: one the replay has taken is left to the replay.
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';

// The queue row of a draft creation just queued: the executor stores the
// action's fields as JSON text, and a built message is unique (its
// Message-ID), so the text names the row.
export async function findQueuedDraft(
  accountId: string,
  rawBase64Url: string,
  threadId: string | null,
  on?: SqlHandle,
): Promise<string | null> {
  const rows = await (await dbOf(on)).select<{ id: string }>(
    `SELECT id FROM pending_operations
     WHERE account_id = $1 AND operation_type = 'createDraft' AND status = 'pending' AND params = $2
     ORDER BY created_at DESC, rowid DESC LIMIT 1`,
    [accountId, JSON.stringify({ rawBase64Url, threadId })],
  );
  return rows[0]?.id ?? null;
}

// True when the row was still waiting and now carries the new message.
export async function replaceQueuedDraft(
  operationId: string,
  rawBase64Url: string,
  threadId: string | null,
  on?: SqlHandle,
): Promise<boolean> {
  const result = await (await dbOf(on)).execute(
    `UPDATE pending_operations SET params = $1
     WHERE id = $2 AND status = 'pending' AND operation_type = 'createDraft'`,
    [JSON.stringify({ rawBase64Url, threadId }), operationId],
  );
  return result.rowsAffected > 0;
}

export async function dropQueuedDraft(operationId: string, on?: SqlHandle): Promise<boolean> {
  const result = await (await dbOf(on)).execute(
    `DELETE FROM pending_operations WHERE id = $1 AND status = 'pending' AND operation_type = 'createDraft'`,
    [operationId],
  );
  return result.rowsAffected > 0;
}
