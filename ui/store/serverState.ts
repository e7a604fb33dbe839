// What the IMAP synchronisation reads and writes when the server's state of
// stored messages changed elsewhere: the held UIDs with their flags, the
// flag updates and deletions, and the conversation rows recomputed from the
// messages left in them.
import { dbOf } from './handle';
import type { SqlHandle } from './types';
import { boolToInt } from './utils';

const CHUNK = 500;

// The lowest stored UID of each folder of the account.
export async function getStoredUidLows(accountId: string, on?: SqlHandle): Promise<Map<string, number>> {
  const rows = await (await dbOf(on)).select<{ imap_folder: string; low: number }>(
    `SELECT imap_folder, MIN(imap_uid) AS low FROM messages
     WHERE account_id = $1 AND imap_folder IS NOT NULL AND imap_uid IS NOT NULL
     GROUP BY imap_folder`,
    [accountId],
  );
  return new Map(rows.map((r) => [r.imap_folder, r.low]));
}

export interface HeldMessageRow {
  id: string;
  thread_id: string;
  imap_uid: number;
  is_read: number;
  is_starred: number;
}

// The stored messages of a folder with a UID in [low, high].
export async function getHeldMessages(
  accountId: string,
  folder: string,
  low: number,
  high: number,
  on?: SqlHandle,
): Promise<HeldMessageRow[]> {
  return (await dbOf(on)).select<HeldMessageRow>(
    `SELECT id, thread_id, imap_uid, is_read, is_starred FROM messages
     WHERE account_id = $1 AND imap_folder = $2 AND imap_uid BETWEEN $3 AND $4`,
    [accountId, folder, low, high],
  );
}

export interface MessageFlags {
  id: string;
  isRead: boolean;
  isStarred: boolean;
}

// 250 messages a statement.
export async function setMessageFlags(accountId: string, flags: readonly MessageFlags[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < flags.length; i += 250) {
    const chunk = flags.slice(i, i + 250);
    const ids = chunk.map((_, k) => `$${2 + 3 * k}`);
    const read = chunk.map((_, k) => `WHEN $${2 + 3 * k} THEN $${3 + 3 * k}`).join(' ');
    const starred = chunk.map((_, k) => `WHEN $${2 + 3 * k} THEN $${4 + 3 * k}`).join(' ');
    await db.execute(
      `UPDATE messages SET is_read = CASE id ${read} END, is_starred = CASE id ${starred} END
       WHERE account_id = $1 AND id IN (${ids.join(', ')})`,
      [accountId, ...chunk.flatMap((f) => [f.id, boolToInt(f.isRead), boolToInt(f.isStarred)])],
    );
  }
}

export async function deleteMessageRows(accountId: string, ids: readonly string[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < ids.length; i += CHUNK) {
    const chunk = ids.slice(i, i + CHUNK);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    await db.execute(`DELETE FROM messages WHERE account_id = $1 AND id IN (${placeholders})`, [accountId, ...chunk]);
  }
}

export interface ConversationMemberRow {
  thread_id: string;
  id: string;
  subject: string | null;
  snippet: string | null;
  date: number;
  is_read: number;
  is_starred: number;
  imap_folder: string | null;
  message_id_header: string | null;
  has_attachments: number;
}

// Every message of these conversations, oldest first.
export async function getConversationMembers(
  accountId: string,
  threadIds: readonly string[],
  on?: SqlHandle,
): Promise<ConversationMemberRow[]> {
  const db = await dbOf(on);
  const rows: ConversationMemberRow[] = [];
  for (let i = 0; i < threadIds.length; i += CHUNK) {
    const chunk = threadIds.slice(i, i + CHUNK);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    rows.push(
      ...(await db.select<ConversationMemberRow>(
        `SELECT m.thread_id, m.id, m.subject, m.snippet, m.date, m.is_read, m.is_starred, m.imap_folder,
           m.message_id_header,
           EXISTS (SELECT 1 FROM attachments a WHERE a.account_id = m.account_id AND a.message_id = m.id) AS has_attachments
         FROM messages m WHERE m.account_id = $1 AND m.thread_id IN (${placeholders})
         ORDER BY m.date ASC, m.id ASC`,
        [accountId, ...chunk],
      )),
    );
  }
  return rows;
}

export interface ConversationSummary {
  id: string;
  subject: string | null;
  snippet: string | null;
  lastMessageAt: number;
  messageCount: number;
  isRead: boolean;
  isStarred: boolean;
  hasAttachments: boolean;
}

// The row's own columns (pins, mutes, snoozes, importance) stay as they are.
export async function updateConversationSummary(
  accountId: string,
  summary: ConversationSummary,
  on?: SqlHandle,
): Promise<void> {
  await (await dbOf(on)).execute(
    `UPDATE threads SET subject = $3, snippet = $4, last_message_at = $5, message_count = $6, is_read = $7,
       is_starred = $8, has_attachments = $9
     WHERE account_id = $1 AND id = $2`,
    [
      accountId,
      summary.id,
      summary.subject,
      summary.snippet,
      summary.lastMessageAt,
      summary.messageCount,
      boolToInt(summary.isRead),
      boolToInt(summary.isStarred),
      boolToInt(summary.hasAttachments),
    ],
  );
}
