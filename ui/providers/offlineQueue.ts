// The offline queue: mail actions that have not reached the server yet, kept
// in pending_operations until a replay carries them out. Every function is
// one statement, on the caller's handle when it passes one (the engines call
// these inside their transactions), else on the page's. Times are Unix
// seconds from the engines' clock. Rows queued in one second keep the order
// in which they were queued: created_at has whole seconds, the rowid breaks
// the tie.
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { nowSeconds } from './clock';

export type PendingOperationType =
  | 'archive'
  | 'trash'
  | 'permanentDelete'
  | 'markRead'
  | 'star'
  | 'spam'
  | 'moveToFolder'
  | 'addLabel'
  | 'removeLabel'
  | 'sendMessage'
  | 'createDraft'
  | 'updateDraft'
  | 'deleteDraft';

export type PendingOperationStatus = 'pending' | 'executing' | 'failed';

export interface PendingOperationRow {
  id: string;
  account_id: string;
  operation_type: string;
  resource_id: string;
  // JSON text of the action's fields.
  params: string;
  status: PendingOperationStatus;
  retry_count: number;
  max_retries: number;
  next_retry_at: number | null;
  created_at: number;
  error_message: string | null;
}

// The wait after the first, second, third and every further failed replay.
export const RETRY_BACKOFF_SECONDS: readonly number[] = [60, 300, 900, 3600];
export const QUEUE_BATCH_SIZE = 50;
const DEFAULT_MAX_RETRIES = 10;

const QUEUE_ORDER = 'ORDER BY created_at ASC, rowid ASC';
// An absent account id binds NULL and matches every account.
const OF_ACCOUNT = '($ACCOUNT IS NULL OR account_id = $ACCOUNT)';
const ofAccount = (n: number) => OF_ACCOUNT.replaceAll('$ACCOUNT', `$${n}`);

const countOf = async (status: PendingOperationStatus, accountId: string | null | undefined, on?: SqlHandle) => {
  const rows = await (await dbOf(on)).select<{ count: number }>(
    `SELECT COUNT(*) AS count FROM pending_operations WHERE status = $1 AND ${ofAccount(2)}`,
    [status, accountId ?? null],
  );
  return rows[0]?.count ?? 0;
};

export async function enqueuePendingOperation(
  accountId: string,
  operationType: PendingOperationType,
  resourceId: string,
  params: Record<string, unknown>,
  on?: SqlHandle,
): Promise<string> {
  const id = crypto.randomUUID();
  await (await dbOf(on)).execute(
    `INSERT INTO pending_operations (id, account_id, operation_type, resource_id, params)
     VALUES ($1, $2, $3, $4, $5)`,
    [id, accountId, operationType, resourceId, JSON.stringify(params)],
  );
  return id;
}

// The due "pending" rows, oldest first.
export async function getPendingOperations(
  accountId?: string | null,
  limit = QUEUE_BATCH_SIZE,
  on?: SqlHandle,
): Promise<PendingOperationRow[]> {
  return (await dbOf(on)).select<PendingOperationRow>(
    `SELECT * FROM pending_operations
     WHERE status = 'pending' AND (next_retry_at IS NULL OR next_retry_at <= $1) AND ${ofAccount(2)}
     ${QUEUE_ORDER} LIMIT $3`,
    [nowSeconds(), accountId ?? null, limit],
  );
}

export async function updateOperationStatus(
  id: string,
  status: PendingOperationStatus,
  errorMessage?: string | null,
  on?: SqlHandle,
): Promise<void> {
  await (await dbOf(on)).execute('UPDATE pending_operations SET status = $1, error_message = $2 WHERE id = $3', [
    status,
    errorMessage ?? null,
    id,
  ]);
}

export async function getOperationStatus(id: string, on?: SqlHandle): Promise<PendingOperationStatus | null> {
  const rows = await (await dbOf(on)).select<{ status: PendingOperationStatus }>(
    'SELECT status FROM pending_operations WHERE id = $1',
    [id],
  );
  return rows[0]?.status ?? null;
}

export async function deleteOperation(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM pending_operations WHERE id = $1', [id]);
}

// The wait for the retry after n failed replays, as an SQL expression over the
// row's retry_count before this failure (n - 1).
const BACKOFF_SQL = `CASE MIN(COALESCE(retry_count, 0), ${RETRY_BACKOFF_SECONDS.length - 1})
  ${RETRY_BACKOFF_SECONDS.map((s, i) => `WHEN ${i} THEN ${s}`).join(' ')} END`;
const REACHES_MAX = `COALESCE(retry_count, 0) + 1 >= COALESCE(max_retries, ${DEFAULT_MAX_RETRIES})`;

// Counts one failed replay. Below the maximum the row is due again after its
// wait, back in "pending" (a replay takes it as "executing"); at the maximum
// it turns "failed" and keeps its last due time. No row, no change.
export async function incrementRetry(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `UPDATE pending_operations SET
       retry_count = COALESCE(retry_count, 0) + 1,
       status = CASE WHEN ${REACHES_MAX} THEN 'failed' ELSE 'pending' END,
       next_retry_at = CASE WHEN ${REACHES_MAX} THEN next_retry_at ELSE $2 + ${BACKOFF_SQL} END
     WHERE id = $1`,
    [id, nowSeconds()],
  );
}

export const getPendingOpsCount = (accountId?: string | null, on?: SqlHandle): Promise<number> =>
  countOf('pending', accountId, on);

// Messages the user sent that wait in the queue, or are being replayed now:
// the composer has closed on them, so the sidebar names them apart.
export async function getWaitingSendsCount(on?: SqlHandle): Promise<number> {
  const rows = await (await dbOf(on)).select<{ count: number }>(
    `SELECT COUNT(*) AS count FROM pending_operations WHERE operation_type = $1 AND status IN ('pending', 'executing')`,
    ['sendMessage'],
  );
  return rows[0]?.count ?? 0;
}

export const getFailedOpsCount = (accountId?: string | null, on?: SqlHandle): Promise<number> =>
  countOf('failed', accountId, on);

// The rows that hold a thread back from being overwritten by a
// synchronisation: waiting ones and the one a replay is carrying out now.
export async function getPendingOpsForResource(
  accountId: string,
  resourceId: string,
  on?: SqlHandle,
): Promise<PendingOperationRow[]> {
  return (await dbOf(on)).select<PendingOperationRow>(
    `SELECT * FROM pending_operations
     WHERE account_id = $1 AND resource_id = $2 AND status IN ('pending', 'executing')
     ${QUEUE_ORDER}`,
    [accountId, resourceId],
  );
}

// getPendingOpsForResource for many resources at once: the number of rows
// holding back each resource that has any, 500 resources per statement.
export async function countPendingOpsByResource(
  accountId: string,
  resourceIds: readonly string[],
  on?: SqlHandle,
): Promise<Map<string, number>> {
  const db = await dbOf(on);
  const counts = new Map<string, number>();
  for (let i = 0; i < resourceIds.length; i += 500) {
    const chunk = resourceIds.slice(i, i + 500);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    const rows = await db.select<{ resource_id: string; n: number }>(
      `SELECT resource_id, COUNT(*) AS n FROM pending_operations
       WHERE account_id = $1 AND status IN ('pending', 'executing') AND resource_id IN (${placeholders})
       GROUP BY resource_id`,
      [accountId, ...chunk],
    );
    for (const row of rows) counts.set(row.resource_id, row.n);
  }
  return counts;
}

// Deletes the pending rows that cancel out, per account and resource, in
// queue order:
// - "star" and "markRead", each type on its own, in consecutive pairs (first
//   and second, third and fourth, ...): a pair whose values differ goes, a
//   pair of equal values stays whole, an unpaired last row stays;
// - the k-th "addLabel" of a label and the k-th "removeLabel" of the same
//   label, whichever came first (each add takes the first remove not yet
//   taken);
// - every "moveToFolder" but the last.
// One statement, so nothing queued meanwhile can be half-compacted. Resolves
// to the number of rows deleted.
const COMPACTION = `
WITH live AS (
  SELECT rowid AS rid, account_id, resource_id, operation_type AS type, params, created_at
  FROM pending_operations
  WHERE status = 'pending' AND ($1 IS NULL OR account_id = $1)
),
toggles AS (
  SELECT rid, account_id, resource_id, type,
    CASE type WHEN 'star' THEN json_extract(params, '$.starred') ELSE json_extract(params, '$.read') END AS value,
    (ROW_NUMBER() OVER (PARTITION BY account_id, resource_id, type ORDER BY created_at, rid) - 1) / 2 AS pair
  FROM live WHERE type IN ('star', 'markRead')
),
toggle_pairs AS (
  SELECT rid,
    COUNT(*) OVER p AS size,
    COUNT(value) OVER p AS known,
    MIN(value) OVER p AS low,
    MAX(value) OVER p AS high
  FROM toggles
  WINDOW p AS (PARTITION BY account_id, resource_id, type, pair)
),
label_ops AS (
  SELECT rid, account_id, resource_id, type, json_extract(params, '$.labelId') AS label,
    ROW_NUMBER() OVER (
      PARTITION BY account_id, resource_id, type, json_extract(params, '$.labelId') ORDER BY created_at, rid
    ) AS rank
  FROM live WHERE type IN ('addLabel', 'removeLabel')
),
moves AS (
  SELECT rid,
    ROW_NUMBER() OVER (PARTITION BY account_id, resource_id ORDER BY created_at DESC, rid DESC) AS from_last
  FROM live WHERE type = 'moveToFolder'
)
DELETE FROM pending_operations WHERE rowid IN (
  SELECT rid FROM toggle_pairs WHERE size = 2 AND (known = 1 OR low <> high)
  UNION
  SELECT a.rid FROM label_ops a WHERE EXISTS (
    SELECT 1 FROM label_ops b
    WHERE b.account_id = a.account_id AND b.resource_id = a.resource_id AND b.label IS a.label
      AND b.rank = a.rank AND b.type <> a.type
  )
  UNION
  SELECT rid FROM moves WHERE from_last > 1
)`;

export async function compactQueue(accountId?: string | null, on?: SqlHandle): Promise<number> {
  const result = await (await dbOf(on)).execute(COMPACTION, [accountId ?? null]);
  return result.rowsAffected;
}

export async function clearFailedOperations(accountId?: string | null, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(`DELETE FROM pending_operations WHERE status = 'failed' AND ${ofAccount(1)}`, [
    accountId ?? null,
  ]);
}

export async function retryFailedOperations(accountId?: string | null, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `UPDATE pending_operations SET status = 'pending', retry_count = 0, next_retry_at = NULL, error_message = NULL
     WHERE status = 'failed' AND ${ofAccount(1)}`,
    [accountId ?? null],
  );
}

// Rows a replay left "executing" when its window closed mid-run would hold
// their thread back for ever; the main window puts them back at start.
export async function resetExecutingOperations(accountId?: string | null, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `UPDATE pending_operations SET status = 'pending' WHERE status = 'executing' AND ${ofAccount(1)}`,
    [accountId ?? null],
  );
}
