// The messages and attachments tables: reading a conversation, storing a
// fetch without losing what an earlier fetch stored, regrouping by the
// threader, and the attachment records and library listings.
import { atomically, dbOf } from './handle';
import type { HeldValue, SqlHandle, SqlValue } from './types';
import { boolToInt, valueRows } from './utils';

export interface MessageRow {
  id: string;
  account_id: string;
  thread_id: string;
  from_address: string | null;
  from_name: string | null;
  to_addresses: string | null;
  cc_addresses: string | null;
  bcc_addresses: string | null;
  reply_to: string | null;
  subject: string | null;
  snippet: string | null;
  date: number;
  is_read: number;
  is_starred: number;
  body_html: string | null;
  body_text: string | null;
  body_cached: number;
  raw_size: number | null;
  internal_date: number | null;
  list_unsubscribe: string | null;
  list_unsubscribe_post: string | null;
  auth_results: string | null;
  message_id_header: string | null;
  references_header: string | null;
  in_reply_to_header: string | null;
  imap_uid: number | null;
  imap_folder: string | null;
}

export interface MessageRecord {
  id: string;
  accountId: string;
  threadId: string;
  fromAddress: string | null;
  fromName: string | null;
  toAddresses: string | null;
  ccAddresses: string | null;
  bccAddresses: string | null;
  replyTo: string | null;
  subject: string | null;
  snippet: string | null;
  date: number;
  isRead: boolean;
  isStarred: boolean;
  // Held: kept by the fetch for this insert, never seen by the page.
  bodyHtml: string | HeldValue | null;
  bodyText: string | HeldValue | null;
  rawSize: number | null;
  internalDate: number | null;
  listUnsubscribe?: string | null;
  listUnsubscribePost?: string | null;
  authResults?: string | null;
  messageIdHeader?: string | null;
  referencesHeader?: string | null;
  inReplyToHeader?: string | null;
  imapUid?: number | null;
  imapFolder?: string | null;
}

export interface AttachmentRow {
  id: string;
  message_id: string;
  account_id: string;
  filename: string | null;
  mime_type: string | null;
  size: number | null;
  gmail_attachment_id: string | null;
  content_id: string | null;
  is_inline: number;
  local_path: string | null;
  cached_at: number | null;
  cache_size: number | null;
  imap_part_id: string | null;
}

export interface AttachmentRecord {
  id: string;
  messageId: string;
  accountId: string;
  filename: string | null;
  mimeType: string | null;
  size: number | null;
  gmailAttachmentId: string | null;
  contentId: string | null;
  isInline: boolean;
}

export async function getMessagesForThread(accountId: string, threadId: string, on?: SqlHandle): Promise<MessageRow[]> {
  return (await dbOf(on)).select<MessageRow>(
    'SELECT * FROM messages WHERE account_id = $1 AND thread_id = $2 ORDER BY date ASC',
    [accountId, threadId],
  );
}

// A header-only refresh (no bodies, no IMAP columns) keeps what the full
// fetch stored. The thread is changed only by reassignMessagesToThread.
// Never INSERT OR REPLACE: it would delete the row without the full-text
// delete trigger.
function messageValues(message: MessageRecord): SqlValue[] {
  const hasHtml = message.bodyHtml !== null && message.bodyHtml !== '';
  return [
    message.id,
    message.accountId,
    message.threadId,
    message.fromAddress,
    message.fromName,
    message.toAddresses,
    message.ccAddresses,
    message.bccAddresses,
    message.replyTo,
    message.subject,
    message.snippet,
    message.date,
    boolToInt(message.isRead),
    boolToInt(message.isStarred),
    message.bodyHtml,
    message.bodyText,
    hasHtml ? 1 : 0,
    message.rawSize,
    message.internalDate,
    message.listUnsubscribe ?? null,
    message.listUnsubscribePost ?? null,
    message.authResults ?? null,
    message.messageIdHeader ?? null,
    message.referencesHeader ?? null,
    message.inReplyToHeader ?? null,
    message.imapUid ?? null,
    message.imapFolder ?? null,
  ];
}

const MESSAGE_INSERT = `INSERT INTO messages (id, account_id, thread_id, from_address, from_name, to_addresses, cc_addresses,
       bcc_addresses, reply_to, subject, snippet, date, is_read, is_starred, body_html, body_text, body_cached,
       raw_size, internal_date, list_unsubscribe, list_unsubscribe_post, auth_results, message_id_header,
       references_header, in_reply_to_header, imap_uid, imap_folder)`;
const MESSAGE_CONFLICT = `ON CONFLICT (account_id, id) DO UPDATE SET
       from_address = excluded.from_address,
       from_name = excluded.from_name,
       to_addresses = excluded.to_addresses,
       cc_addresses = excluded.cc_addresses,
       bcc_addresses = excluded.bcc_addresses,
       reply_to = excluded.reply_to,
       subject = excluded.subject,
       snippet = excluded.snippet,
       date = excluded.date,
       is_read = excluded.is_read,
       is_starred = excluded.is_starred,
       raw_size = excluded.raw_size,
       internal_date = excluded.internal_date,
       list_unsubscribe = excluded.list_unsubscribe,
       list_unsubscribe_post = excluded.list_unsubscribe_post,
       auth_results = excluded.auth_results,
       body_html = COALESCE(excluded.body_html, body_html),
       body_text = COALESCE(excluded.body_text, body_text),
       body_cached = CASE WHEN excluded.body_html IS NOT NULL THEN 1 ELSE body_cached END,
       message_id_header = COALESCE(excluded.message_id_header, message_id_header),
       references_header = COALESCE(excluded.references_header, references_header),
       in_reply_to_header = COALESCE(excluded.in_reply_to_header, in_reply_to_header),
       imap_uid = COALESCE(excluded.imap_uid, imap_uid),
       imap_folder = COALESCE(excluded.imap_folder, imap_folder)`;
const MESSAGE_COLUMN_COUNT = 27;

// The Message-ID header a stored message was read with, or null.
export async function getMessageIdHeader(accountId: string, messageId: string, on?: SqlHandle): Promise<string | null> {
  const rows = await (await dbOf(on)).select<{ message_id_header: string | null }>(
    'SELECT message_id_header FROM messages WHERE account_id = $1 AND id = $2',
    [accountId, messageId],
  );
  return rows[0]?.message_id_header ?? null;
}

export async function upsertMessage(message: MessageRecord, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `${MESSAGE_INSERT} VALUES ${valueRows(1, MESSAGE_COLUMN_COUNT)} ${MESSAGE_CONFLICT}`,
    messageValues(message),
  );
}

// upsertMessage for many rows, 100 a statement: the same effect on each row
// in a tenth of the round trips a bulk import would otherwise pay.
export const UPSERT_MESSAGES_CHUNK = 100;

export async function upsertMessages(messages: readonly MessageRecord[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < messages.length; i += UPSERT_MESSAGES_CHUNK) {
    const chunk = messages.slice(i, i + UPSERT_MESSAGES_CHUNK);
    await db.execute(
      `${MESSAGE_INSERT} VALUES ${valueRows(chunk.length, MESSAGE_COLUMN_COUNT)} ${MESSAGE_CONFLICT}`,
      chunk.flatMap(messageValues),
    );
  }
}

// Keeps each statement at 502 bound values, far below SQLite's limit.
export const REASSIGN_CHUNK = 500;

export async function reassignMessagesToThread(
  accountId: string,
  messageIds: readonly string[],
  threadId: string,
  on?: SqlHandle,
): Promise<void> {
  if (messageIds.length === 0) return;
  await atomically(on, async (tx) => {
    for (let i = 0; i < messageIds.length; i += REASSIGN_CHUNK) {
      const chunk = messageIds.slice(i, i + REASSIGN_CHUNK);
      const placeholders = chunk.map((_, k) => `$${k + 3}`).join(', ');
      await tx.execute(`UPDATE messages SET thread_id = $2 WHERE account_id = $1 AND id IN (${placeholders})`, [
        accountId,
        threadId,
        ...chunk,
      ]);
    }
  });
}

export interface StoredMessageIdRow {
  message_id_header: string;
  thread_id: string;
  date: number;
}

// The stored messages that carry any of these Message-IDs (without angle
// brackets), so that new mail can join the conversations they belong to.
export async function getThreadIdsByMessageIds(
  accountId: string,
  messageIds: readonly string[],
  on?: SqlHandle,
): Promise<StoredMessageIdRow[]> {
  const db = await dbOf(on);
  const found: StoredMessageIdRow[] = [];
  for (let i = 0; i < messageIds.length; i += REASSIGN_CHUNK) {
    const chunk = messageIds.slice(i, i + REASSIGN_CHUNK);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    found.push(
      ...(await db.select<StoredMessageIdRow>(
        `SELECT message_id_header, thread_id, date FROM messages
         WHERE account_id = $1 AND message_id_header IN (${placeholders})`,
        [accountId, ...chunk],
      )),
    );
  }
  return found;
}

// The conversation each of these stored messages (local ids) is in; ids not
// stored are absent.
export async function getStoredThreadIds(
  accountId: string,
  ids: readonly string[],
  on?: SqlHandle,
): Promise<Map<string, string>> {
  const db = await dbOf(on);
  const found = new Map<string, string>();
  for (let i = 0; i < ids.length; i += REASSIGN_CHUNK) {
    const chunk = ids.slice(i, i + REASSIGN_CHUNK);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    const rows = await db.select<{ id: string; thread_id: string }>(
      `SELECT id, thread_id FROM messages WHERE account_id = $1 AND id IN (${placeholders})`,
      [accountId, ...chunk],
    );
    for (const row of rows) found.set(row.id, row.thread_id);
  }
  return found;
}

export interface FolderUidRow {
  id: string;
  imap_folder: string | null;
  imap_uid: number | null;
}

// Of these ids, the messages still under a thread of their own id: rows a
// full synchronisation wrote under a placeholder and has not yet moved into
// a conversation.
export async function getMessagesOnPlaceholderThreads(
  accountId: string,
  messageIds: readonly string[],
  on?: SqlHandle,
): Promise<FolderUidRow[]> {
  const db = await dbOf(on);
  const found: FolderUidRow[] = [];
  for (let i = 0; i < messageIds.length; i += REASSIGN_CHUNK) {
    const chunk = messageIds.slice(i, i + REASSIGN_CHUNK);
    const placeholders = chunk.map((_, k) => `$${k + 2}`).join(', ');
    found.push(
      ...(await db.select<FolderUidRow>(
        `SELECT id, imap_folder, imap_uid FROM messages
         WHERE account_id = $1 AND thread_id = id AND id IN (${placeholders})`,
        [accountId, ...chunk],
      )),
    );
  }
  return found;
}

// Deletes the conversations whose every message lies in the folder; their
// messages go with them. Run before deleteFolderMessages, which leaves the
// conversations that also hold mail of other folders.
export async function deleteThreadsOnlyInFolder(accountId: string, folder: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `DELETE FROM threads
     WHERE account_id = $1
       AND id IN (SELECT thread_id FROM messages WHERE account_id = $1 AND imap_folder = $2)
       AND NOT EXISTS (
         SELECT 1 FROM messages o
         WHERE o.account_id = $1 AND o.thread_id = threads.id AND (o.imap_folder IS NULL OR o.imap_folder <> $2))`,
    [accountId, folder],
  );
}

export async function deleteFolderMessages(accountId: string, folder: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM messages WHERE account_id = $1 AND imap_folder = $2', [
    accountId,
    folder,
  ]);
}

export interface ThreadAssignment {
  messageId: string;
  threadId: string;
}

// reassignMessagesToThread for many conversations at once: each message to
// its own thread, 300 messages a statement.
export async function assignMessagesToThreads(
  accountId: string,
  assignments: readonly ThreadAssignment[],
  on?: SqlHandle,
): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < assignments.length; i += 300) {
    const chunk = assignments.slice(i, i + 300);
    const cases = chunk.map((_, k) => `WHEN $${2 + 2 * k} THEN $${3 + 2 * k}`).join(' ');
    const ids = chunk.map((_, k) => `$${2 + 2 * k}`).join(', ');
    await db.execute(`UPDATE messages SET thread_id = CASE id ${cases} END WHERE account_id = $1 AND id IN (${ids})`, [
      accountId,
      ...chunk.flatMap((a) => [a.messageId, a.threadId]),
    ]);
  }
}

export async function deleteAllMessages(accountId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM messages WHERE account_id = $1', [accountId]);
}

// Mail the user sent: from the address (case ignored, ASCII, like the index
// it uses) and kept in the account's Sent folder. Anyone can write the
// user's address into a From line, so mail from it that arrived in another
// folder is not the user's. An IMAP message is in the folder whose path the
// Sent label holds; a message of the hosted service (or the local copy of a
// message just sent) carries no folder and counts when its conversation is
// labelled SENT.
export async function getTextSamplesFromSender(
  accountId: string,
  address: string,
  limit = 15,
  on?: SqlHandle,
): Promise<MessageRow[]> {
  return (await dbOf(on)).select<MessageRow>(
    `SELECT m.* FROM messages m
     WHERE m.account_id = $1 AND m.from_address = $2 COLLATE NOCASE AND m.body_text IS NOT NULL AND length(m.body_text) > 50
       AND (m.imap_folder IN (SELECT imap_folder_path FROM labels
                              WHERE account_id = $1 AND imap_folder_path IS NOT NULL AND (id = 'SENT' OR imap_special_use = '\\Sent'))
            OR (m.imap_folder IS NULL AND EXISTS (SELECT 1 FROM thread_labels t
                                                  WHERE t.account_id = $1 AND t.thread_id = m.thread_id AND t.label_id = 'SENT')))
     ORDER BY m.date DESC LIMIT $3`,
    [accountId, address.trim(), limit],
  );
}

// The cache columns and the owning message belong to the row, not to the
// fetch that stores the attachment again.
function attachmentValues(attachment: AttachmentRecord): SqlValue[] {
  return [
    attachment.id,
    attachment.messageId,
    attachment.accountId,
    attachment.filename,
    attachment.mimeType,
    attachment.size,
    attachment.gmailAttachmentId,
    attachment.contentId,
    boolToInt(attachment.isInline),
  ];
}

const ATTACHMENT_INSERT = `INSERT INTO attachments (id, message_id, account_id, filename, mime_type, size, gmail_attachment_id, content_id,
       is_inline)`;
const ATTACHMENT_CONFLICT = `ON CONFLICT (id) DO UPDATE SET
       filename = excluded.filename,
       mime_type = excluded.mime_type,
       size = excluded.size,
       gmail_attachment_id = excluded.gmail_attachment_id,
       content_id = excluded.content_id,
       is_inline = excluded.is_inline`;

export async function upsertAttachment(attachment: AttachmentRecord, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `${ATTACHMENT_INSERT} VALUES ${valueRows(1, 9)} ${ATTACHMENT_CONFLICT}`,
    attachmentValues(attachment),
  );
}

export async function upsertAttachments(attachments: readonly AttachmentRecord[], on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  for (let i = 0; i < attachments.length; i += 500) {
    const chunk = attachments.slice(i, i + 500);
    await db.execute(
      `${ATTACHMENT_INSERT} VALUES ${valueRows(chunk.length, 9)} ${ATTACHMENT_CONFLICT}`,
      chunk.flatMap(attachmentValues),
    );
  }
}

export async function getAttachmentsForMessage(
  accountId: string,
  messageId: string,
  on?: SqlHandle,
): Promise<AttachmentRow[]> {
  return (await dbOf(on)).select<AttachmentRow>(
    'SELECT * FROM attachments WHERE account_id = $1 AND message_id = $2 ORDER BY filename ASC',
    [accountId, messageId],
  );
}

export interface LibraryAttachmentRow extends AttachmentRow {
  from_address: string | null;
  from_name: string | null;
  date: number;
  subject: string | null;
  thread_id: string;
}

export async function getAccountAttachments(
  accountId: string,
  limit = 200,
  offset = 0,
  on?: SqlHandle,
): Promise<LibraryAttachmentRow[]> {
  return (await dbOf(on)).select<LibraryAttachmentRow>(
    `SELECT a.*, m.from_address, m.from_name, m.date, m.subject, m.thread_id
     FROM attachments a
     JOIN messages m ON m.account_id = a.account_id AND m.id = a.message_id
     WHERE a.account_id = $1 AND a.filename IS NOT NULL AND a.filename <> ''
     ORDER BY m.date DESC
     LIMIT $2 OFFSET $3`,
    [accountId, limit, offset],
  );
}

export interface SenderCountRow {
  from_address: string;
  from_name: string | null;
  count: number;
}

export async function getAttachmentSenderCounts(accountId: string, on?: SqlHandle): Promise<SenderCountRow[]> {
  return (await dbOf(on)).select<SenderCountRow>(
    `SELECT m.from_address, MAX(m.from_name) AS from_name, COUNT(*) AS count
     FROM attachments a
     JOIN messages m ON m.account_id = a.account_id AND m.id = a.message_id
     WHERE a.account_id = $1 AND a.filename IS NOT NULL AND a.filename <> '' AND m.from_address IS NOT NULL
     GROUP BY m.from_address
     ORDER BY count DESC`,
    [accountId],
  );
}
