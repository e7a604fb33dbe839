// What the hosted-mail synchronisation keeps between runs besides the
// account's history id: the threads a run could not store, fetched again by
// the next one until they are; and the stored message ids of a thread, so
// that messages the server no longer holds leave the store.
import { dbOf } from './handle';
import { getSetting, setSetting } from './settings';
import type { SqlHandle } from './types';

const retryKey = (accountId: string) => `hosted_sync_retry:${accountId}`;

export async function getRetryThreadIds(accountId: string, on?: SqlHandle): Promise<string[]> {
  const stored = await getSetting(retryKey(accountId), on);
  if (stored === null || stored === '') return [];
  try {
    const parsed: unknown = JSON.parse(stored);
    return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string') : [];
  } catch {
    console.warn(`[gmailSync] Unreadable retry list for ${accountId} dropped`);
    return [];
  }
}

export async function setRetryThreadIds(accountId: string, threadIds: readonly string[], on?: SqlHandle): Promise<void> {
  await setSetting(retryKey(accountId), JSON.stringify([...threadIds]), on);
}

export async function getThreadMessageIds(accountId: string, threadId: string, on?: SqlHandle): Promise<string[]> {
  const rows = await (await dbOf(on)).select<{ id: string }>(
    'SELECT id FROM messages WHERE account_id = $1 AND thread_id = $2',
    [accountId, threadId],
  );
  return rows.map((r) => r.id);
}

// 500 ids per statement; attachments go with their messages (cascade).
export async function deleteMessagesByIds(accountId: string, messageIds: readonly string[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < messageIds.length; i += 500) {
    const chunk = messageIds.slice(i, i + 500);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    await db.execute(`DELETE FROM messages WHERE account_id = $1 AND id IN (${placeholders})`, [accountId, ...chunk]);
  }
}
