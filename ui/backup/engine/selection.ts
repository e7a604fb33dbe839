// The messages a run takes, read from the store a page at a time.
import { dbOf } from '../../store/handle';
import type { SqlHandle, SqlValue } from '../../store/types';
import type { StoredBody, StoredMessage } from './message';

export const SELECTION_PAGE = 200;

// What a run takes, fixed when it starts: IMAP messages up to each folder's
// highest stored UID then (and above the previous run's, for an
// incremental), other messages received up to the selection time (and
// after the previous one). Mail synced while the run goes is left to the
// next run instead of being half taken.
export interface SelectionBounds {
  // null: every folder.
  folders: string[] | null;
  uidCaps: Record<string, number>;
  uidFloors: Record<string, number>;
  // Milliseconds, against the internal date, else the date.
  receivedAfter: number;
  receivedUpTo: number;
}

export interface PageKey {
  date: number;
  id: string;
}

// No bodies: a page of them would cross the bridge for the rare substitute.
const COLUMNS = `id, thread_id, from_address, from_name, to_addresses, cc_addresses, bcc_addresses, subject, snippet,
  date, is_read, is_starred, message_id_header, imap_folder, imap_uid`;

// The messages within the bounds, over $1 to $6 of boundParams.
const WITHIN_BOUNDS = `account_id = $1
       AND ($2 IS NULL OR COALESCE(imap_folder, 'INBOX') IN (SELECT value FROM json_each($2)))
       AND (CASE WHEN imap_folder IS NULL OR imap_uid IS NULL
              THEN COALESCE(internal_date, date) > $5 AND COALESCE(internal_date, date) <= $6
              ELSE imap_uid <= COALESCE((SELECT value FROM json_each($3) WHERE key = imap_folder), -1)
               AND imap_uid > COALESCE((SELECT value FROM json_each($4) WHERE key = imap_folder), 0)
            END)`;

function boundParams(accountId: string, bounds: SelectionBounds): SqlValue[] {
  return [
    accountId,
    bounds.folders ? JSON.stringify(bounds.folders) : null,
    JSON.stringify(bounds.uidCaps),
    JSON.stringify(bounds.uidFloors),
    bounds.receivedAfter,
    bounds.receivedUpTo,
  ];
}

// Newest first by (date, id), the page after `after`. The bound on the date
// alone is what lets SQLite start each page at the key in idx_messages_date;
// with the first page's case folded into an OR it walked the account's
// messages from the newest again for every page, reading each row it passed.
export const PAGE_QUERY = `SELECT ${COLUMNS} FROM messages
     WHERE ${WITHIN_BOUNDS}
       AND date <= $7 AND (date < $7 OR id < $8)
     ORDER BY date DESC, id DESC LIMIT $9`;

export function pageParams(accountId: string, bounds: SelectionBounds, after: PageKey | null, limit: number): SqlValue[] {
  return [
    ...boundParams(accountId, bounds),
    after ? after.date : Number.MAX_SAFE_INTEGER,
    after ? after.id : null,
    limit,
  ];
}

export async function selectPage(
  accountId: string,
  bounds: SelectionBounds,
  after: PageKey | null,
  limit = SELECTION_PAGE,
  on?: SqlHandle,
): Promise<StoredMessage[]> {
  return (await dbOf(on)).select<StoredMessage>(PAGE_QUERY, pageParams(accountId, bounds, after, limit));
}

export interface FolderState {
  folder_path: string;
  uidvalidity: number | null;
  max_uid: number | null;
}

// Each stored folder's UIDVALIDITY and highest stored UID: the caps of a
// run and the cursors its snapshot keeps.
export async function folderStates(accountId: string, on?: SqlHandle): Promise<FolderState[]> {
  return (await dbOf(on)).select<FolderState>(
    `SELECT m.imap_folder AS folder_path, s.uidvalidity AS uidvalidity, MAX(m.imap_uid) AS max_uid
     FROM messages m LEFT JOIN folder_sync_state s ON s.account_id = m.account_id AND s.folder_path = m.imap_folder
     WHERE m.account_id = $1 AND m.imap_folder IS NOT NULL GROUP BY m.imap_folder`,
    [accountId],
  );
}

export async function countSelection(accountId: string, bounds: SelectionBounds, on?: SqlHandle): Promise<number> {
  const rows = await (await dbOf(on)).select<{ n: number }>(
    `SELECT COUNT(*) AS n FROM messages WHERE ${WITHIN_BOUNDS}`,
    boundParams(accountId, bounds),
  );
  return rows[0]?.n ?? 0;
}

export interface StoredAttachment {
  id: string;
  filename: string | null;
  mime_type: string | null;
  gmail_attachment_id: string | null;
  imap_part_id: string | null;
}

// The stored attachments of a page's messages, in one statement; each
// message's in the order the sync stored them.
export async function pageAttachments(
  accountId: string,
  messageIds: readonly string[],
  on?: SqlHandle,
): Promise<Map<string, StoredAttachment[]>> {
  const byMessage = new Map<string, StoredAttachment[]>();
  if (messageIds.length === 0) return byMessage;
  const rows = await (await dbOf(on)).select<StoredAttachment & { message_id: string }>(
    `SELECT message_id, id, filename, mime_type, gmail_attachment_id, imap_part_id FROM attachments
     WHERE account_id = $1 AND message_id IN (SELECT value FROM json_each($2)) ORDER BY message_id, rowid`,
    [accountId, JSON.stringify(messageIds)],
  );
  for (const { message_id, ...row } of rows) {
    const list = byMessage.get(message_id) ?? [];
    list.push(row);
    byMessage.set(message_id, list);
  }
  return byMessage;
}

export async function messageBody(accountId: string, messageId: string, on?: SqlHandle): Promise<StoredBody | null> {
  const rows = await (await dbOf(on)).select<StoredBody>(
    'SELECT body_html, body_text FROM messages WHERE account_id = $1 AND id = $2',
    [accountId, messageId],
  );
  return rows[0] ?? null;
}
