// What the restore reads of the target account's stored mail.
import { dbOf } from '../../store/handle';
import type { SqlHandle } from '../../store/types';

export interface StoredMessageKeyRow {
  subject: string | null;
  date: number | string | null;
  message_id_header: string | null;
}

export async function getStoredMessageKeys(accountId: string, on?: SqlHandle): Promise<StoredMessageKeyRow[]> {
  return (await dbOf(on)).select<StoredMessageKeyRow>(
    'SELECT subject, date, message_id_header FROM messages WHERE account_id = $1',
    [accountId],
  );
}
