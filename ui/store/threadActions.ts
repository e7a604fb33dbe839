// The local side of mail actions: one thread's label links, flags and
// message rows. Every statement names the account and the thread (or the
// message ids of that account), so an action never touches another
// account's rows.
import { dbOf } from './handle';
import type { SqlHandle } from './types';

export async function addThreadLabel(accountId: string, threadId: string, labelId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    'INSERT OR IGNORE INTO thread_labels (account_id, thread_id, label_id) VALUES ($1, $2, $3)',
    [accountId, threadId, labelId],
  );
}

export async function removeThreadLabel(accountId: string, threadId: string, labelId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM thread_labels WHERE account_id = $1 AND thread_id = $2 AND label_id = $3', [
    accountId,
    threadId,
    labelId,
  ]);
}

export async function setThreadFlag(
  column: 'is_read' | 'is_starred',
  accountId: string,
  threadId: string,
  on: boolean,
  handle?: SqlHandle,
): Promise<void> {
  const sql =
    column === 'is_read'
      ? 'UPDATE threads SET is_read = $3 WHERE account_id = $1 AND id = $2'
      : 'UPDATE threads SET is_starred = $3 WHERE account_id = $1 AND id = $2';
  await (await dbOf(handle)).execute(sql, [accountId, threadId, on ? 1 : 0]);
}

export async function getThreadMessageIds(accountId: string, threadId: string, on?: SqlHandle): Promise<string[]> {
  const rows = await (await dbOf(on)).select<{ id: string }>(
    'SELECT id FROM messages WHERE account_id = $1 AND thread_id = $2 ORDER BY date ASC, id ASC',
    [accountId, threadId],
  );
  return rows.map((r) => r.id);
}

const CHUNK = 500;

export async function deleteMessagesById(accountId: string, ids: readonly string[], on?: SqlHandle): Promise<void> {
  for (let i = 0; i < ids.length; i += CHUNK) {
    const chunk = ids.slice(i, i + CHUNK);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    await (await dbOf(on)).execute(`DELETE FROM messages WHERE account_id = $1 AND id IN (${placeholders})`, [
      accountId,
      ...chunk,
    ]);
  }
}

// The label that stands for an IMAP folder, by the name the server gives it.
export async function getFolderLabelId(accountId: string, folderPath: string, on?: SqlHandle): Promise<string | null> {
  const rows = await (await dbOf(on)).select<{ id: string }>(
    'SELECT id FROM labels WHERE account_id = $1 AND imap_folder_path = $2 ORDER BY id LIMIT 1',
    [accountId, folderPath],
  );
  return rows[0]?.id ?? null;
}

// The folder a label stands for, when it stands for one.
export async function getLabelFolderPath(accountId: string, labelId: string, on?: SqlHandle): Promise<string | null> {
  const rows = await (await dbOf(on)).select<{ imap_folder_path: string | null }>(
    'SELECT imap_folder_path FROM labels WHERE account_id = $1 AND id = $2',
    [accountId, labelId],
  );
  return rows[0]?.imap_folder_path ?? null;
}
