// The Message-ID and References headers of a stored message, for the
// In-Reply-To and References of a reply to it.
import { dbOf } from './handle';
import type { SqlHandle } from './types';

export interface ReplyHeaders {
  message_id_header: string | null;
  references_header: string | null;
}

export async function getReplyHeaders(accountId: string, messageId: string, on?: SqlHandle): Promise<ReplyHeaders | null> {
  const rows = await (await dbOf(on)).select<ReplyHeaders>(
    'SELECT message_id_header, references_header FROM messages WHERE account_id = $1 AND id = $2',
    [accountId, messageId],
  );
  return rows[0] ?? null;
}
