// How far the IMAP synchronisation has come in each folder of an account.
import { dbOf } from './handle';
import type { SqlHandle } from './types';

export interface FolderSyncStateRow {
  account_id: string;
  folder_path: string;
  uidvalidity: number | null;
  last_uid: number;
  modseq: number | null;
  last_sync_at: number | null;
}

export async function upsertFolderSyncState(row: FolderSyncStateRow, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO folder_sync_state (account_id, folder_path, uidvalidity, last_uid, modseq, last_sync_at)
     VALUES ($1, $2, $3, $4, $5, $6)
     ON CONFLICT (account_id, folder_path) DO UPDATE SET
       uidvalidity = excluded.uidvalidity,
       last_uid = excluded.last_uid,
       modseq = excluded.modseq,
       last_sync_at = excluded.last_sync_at`,
    [row.account_id, row.folder_path, row.uidvalidity, row.last_uid, row.modseq, row.last_sync_at],
  );
}

export async function deleteFolderSyncStates(accountId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM folder_sync_state WHERE account_id = $1', [accountId]);
}

export async function getFolderSyncStates(accountId: string, on?: SqlHandle): Promise<FolderSyncStateRow[]> {
  return (await dbOf(on)).select<FolderSyncStateRow>(
    'SELECT * FROM folder_sync_state WHERE account_id = $1 ORDER BY folder_path ASC',
    [accountId],
  );
}

export async function deleteFolderSyncState(accountId: string, folderPath: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM folder_sync_state WHERE account_id = $1 AND folder_path = $2', [
    accountId,
    folderPath,
  ]);
}
