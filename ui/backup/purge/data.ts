// What the purge reads and removes of an account's stored mail.
import { dbOf } from '../../store/handle';
import type { SqlHandle } from '../../store/types';
import type { BackupSnapshotRow } from '../backupService';

export interface PurgeMessageRow {
  id: string;
  thread_id: string | null;
  date: number | string | null;
  raw_size: number | null;
  message_id_header: string | null;
}

export async function getPurgeCandidates(accountId: string, on?: SqlHandle): Promise<PurgeMessageRow[]> {
  return (await dbOf(on)).select<PurgeMessageRow>(
    'SELECT id, thread_id, date, raw_size, message_id_header FROM messages WHERE account_id = $1 ORDER BY date ASC, rowid ASC',
    [accountId],
  );
}

// Newest first, as getLatestSnapshot orders them.
export async function getAccountSnapshotRows(accountId: string, on?: SqlHandle): Promise<BackupSnapshotRow[]> {
  return (await dbOf(on)).select<BackupSnapshotRow>(
    'SELECT * FROM backup_snapshots WHERE account_id = $1 ORDER BY created_at DESC, rowid DESC',
    [accountId],
  );
}

// The message's attachment rows go with it by the schema's cascade; its
// thread row stays.
export async function deleteStoredMessage(accountId: string, id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM messages WHERE account_id = $1 AND id = $2', [accountId, id]);
}
