// The per-sender record of unsubscribe attempts, and the list of senders
// that offer a way to unsubscribe.
import { dbOf, nowSeconds } from '../../store/handle';
import type { SqlHandle } from '../../store/types';

export type UnsubscribeMethod = 'http_post' | 'mailto' | 'browser';
export type UnsubscribeStatus = 'unsubscribed' | 'failed';

export interface SubscriptionRow {
  from_address: string;
  from_name: string | null;
  latest_unsubscribe_header: string;
  latest_unsubscribe_post: string | null;
  message_count: number;
  latest_date: number;
  status: string | null;
}

function normalizeAddress(address: string): string {
  return address.trim().toLowerCase();
}

// One record per account and sender: a later attempt changes what was done
// and when, and keeps the name and address the first attempt stored.
export async function recordUnsubscribeAction(
  accountId: string,
  threadId: string,
  fromAddress: string,
  fromName: string | null,
  method: UnsubscribeMethod,
  url: string,
  status: UnsubscribeStatus,
  on?: SqlHandle,
): Promise<void> {
  await (
    await dbOf(on)
  ).execute(
    `INSERT INTO unsubscribe_actions
       (id, account_id, thread_id, from_address, from_name, method, unsubscribe_url, status, unsubscribed_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)
     ON CONFLICT (account_id, from_address) DO UPDATE SET
       status = excluded.status, unsubscribed_at = excluded.unsubscribed_at,
       method = excluded.method, thread_id = excluded.thread_id`,
    [crypto.randomUUID(), accountId, threadId, normalizeAddress(fromAddress), fromName, method, url, status, nowSeconds()],
  );
}

export async function getUnsubscribeStatus(accountId: string, fromAddress: string, on?: SqlHandle): Promise<string | null> {
  const rows = await (
    await dbOf(on)
  ).select<{ status: string | null }>(
    'SELECT status FROM unsubscribe_actions WHERE account_id = $1 AND from_address = $2',
    [accountId, normalizeAddress(fromAddress)],
  );
  return rows.length === 0 ? null : rows[0].status;
}

// One row per sender (letter case ignored), newest first. Both header values
// come from the sender's newest message that has a List-Unsubscribe value, so
// a one-click request only ever goes to a URL whose message offered it.
export async function getSubscriptions(accountId: string, on?: SqlHandle): Promise<SubscriptionRow[]> {
  return (await dbOf(on)).select<SubscriptionRow>(
    `WITH offered AS (
       SELECT m.from_address, m.list_unsubscribe, m.list_unsubscribe_post,
              ROW_NUMBER() OVER (PARTITION BY lower(m.from_address) ORDER BY m.date DESC, m.id DESC) AS place,
              MAX(m.from_name) OVER (PARTITION BY lower(m.from_address)) AS from_name,
              COUNT(*) OVER (PARTITION BY lower(m.from_address)) AS message_count,
              MAX(m.date) OVER (PARTITION BY lower(m.from_address)) AS latest_date
       FROM messages m
       WHERE m.account_id = $1 AND m.from_address IS NOT NULL
         AND m.list_unsubscribe IS NOT NULL AND m.list_unsubscribe <> ''
     )
     SELECT o.from_address, o.from_name, o.list_unsubscribe AS latest_unsubscribe_header,
            o.list_unsubscribe_post AS latest_unsubscribe_post, o.message_count, o.latest_date, u.status
     FROM offered o
     LEFT JOIN unsubscribe_actions u ON u.account_id = $1 AND u.from_address = lower(trim(o.from_address))
     WHERE o.place = 1
     ORDER BY o.latest_date DESC, o.from_address`,
    [accountId],
  );
}
