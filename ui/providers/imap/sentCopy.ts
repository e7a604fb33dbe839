// The local copy of a message sent from an IMAP account, shown at once in its
// conversation until the synchronisation stores the server's copy from the
// Sent folder; then the local copy goes.
import { atomically, dbOf } from '../../store/handle';
import { upsertAttachment, upsertMessage } from '../../store/messages';
import { getThreadById, getThreadLabelIds, setThreadLabels, upsertThread } from '../../store/threads';
import type { SqlHandle } from '../../store/types';
import { nowMs } from '../clock';
import { parseMessageIdList } from './imapThreading';
import {
  decodeBase64UrlText,
  hasAttachmentDisposition,
  parseRawHeaders,
  sentBodies,
  snippetOf,
  splitFrom,
} from './sentMime';

export const SENT_ID_PREFIX = 'imap-sent-';
const BODY_LIMIT = 50_000;

const randomTail = (length = 8) =>
  Array.from(crypto.getRandomValues(new Uint8Array(length)), (b) => (b % 36).toString(36)).join('');

export const newLocalId = (prefix: string): string => `${prefix}${nowMs()}-${randomTail()}`;

// The conversation a sent message answers, when a message it names is stored.
async function conversationOf(accountId: string, ids: string[], on?: SqlHandle): Promise<string | null> {
  for (const id of ids.reverse()) {
    const rows = await (await dbOf(on)).select<{ thread_id: string }>(
      `SELECT thread_id FROM messages WHERE account_id = $1 AND message_id_header IN ($2, $3) LIMIT 1`,
      [accountId, id, `<${id}>`],
    );
    if (rows.length > 0) return rows[0].thread_id;
  }
  return null;
}

export async function saveSentMessageLocally(
  accountId: string,
  rawBase64Url: string,
  messageId: string,
  threadId?: string | null,
): Promise<void> {
  const raw = decodeBase64UrlText(rawBase64Url);
  const headers = parseRawHeaders(raw);
  const bodies = sentBodies(raw);
  const snippet = snippetOf(bodies.text, bodies.html);
  const from = splitFrom(headers.from ?? '');
  const hasAttachments = hasAttachmentDisposition(raw);
  const now = nowMs();
  const headerId = parseMessageIdList(headers['message-id'])[0] ?? null;
  const answered = [...parseMessageIdList(headers.references), ...parseMessageIdList(headers['in-reply-to'])];
  const thread = threadId || (await conversationOf(accountId, answered)) || messageId;

  await atomically(undefined, async (tx) => {
    const existing = await getThreadById(accountId, thread, tx);
    const labels = existing ? await getThreadLabelIds(accountId, thread, tx) : [];
    await upsertThread(
      {
        id: thread,
        accountId,
        subject: headers.subject ?? existing?.subject ?? null,
        snippet,
        lastMessageAt: now,
        messageCount: (existing?.message_count ?? 0) + 1,
        isRead: existing ? existing.is_read === 1 : true,
        isStarred: existing ? existing.is_starred === 1 : false,
        isImportant: existing ? existing.is_important === 1 : false,
        hasAttachments: hasAttachments || existing?.has_attachments === 1,
      },
      tx,
    );
    if (!labels.includes('SENT')) await setThreadLabels(accountId, thread, [...labels, 'SENT'], tx);
    await upsertMessage(
      {
        id: messageId,
        accountId,
        threadId: thread,
        fromAddress: from.address,
        fromName: from.name,
        toAddresses: headers.to ?? '',
        ccAddresses: headers.cc ?? null,
        bccAddresses: null,
        replyTo: null,
        subject: headers.subject ?? null,
        snippet,
        date: now,
        isRead: true,
        isStarred: false,
        bodyHtml: bodies.html === null ? null : bodies.html.slice(0, BODY_LIMIT),
        bodyText: bodies.text ?? snippet,
        rawSize: raw.length,
        internalDate: now,
        messageIdHeader: headerId,
        referencesHeader: headers.references ?? null,
        inReplyToHeader: headers['in-reply-to'] ?? null,
      },
      tx,
    );
  });

  if (!hasAttachments) return;
  for (const piece of raw.split(/--[^\r\n]*/)) {
    if (!hasAttachmentDisposition(piece)) continue;
    try {
      const filename = /filename="?([^";\r\n]*)/i.exec(piece)?.[1]?.trim() || 'attachment';
      const mimeType = /Content-Type:\s*([^;\r\n]*)/i.exec(piece)?.[1]?.trim() || 'application/octet-stream';
      const sections = piece.split('\r\n\r\n');
      const encoded = (sections[1] ?? '').replace(/\s/g, '');
      await upsertAttachment({
        id: `att-${messageId}-${randomTail(6)}`,
        messageId,
        accountId,
        filename,
        mimeType,
        size: Math.floor((3 / 4) * encoded.length),
        gmailAttachmentId: null,
        contentId: null,
        isInline: false,
      });
    } catch (error) {
      console.warn('[IMAP] Failed to save sent attachment record:', error);
    }
  }
}

// Local copies whose server copy (same Message-ID, any other id) is stored.
const SUPERSEDED = `account_id = $1 AND id LIKE '${SENT_ID_PREFIX}%' AND message_id_header IS NOT NULL
  AND EXISTS (SELECT 1 FROM messages s WHERE s.account_id = $1 AND s.id NOT LIKE '${SENT_ID_PREFIX}%'
    AND s.message_id_header IN (messages.message_id_header, '<' || messages.message_id_header || '>'))`;

// After a pass: drops the local copies the server's copies replace, recounts
// their conversations and drops a conversation left with no message.
// Resolves to the number of copies dropped.
export async function dropSupersededSentCopies(accountId: string): Promise<number> {
  let dropped = 0;
  await atomically(undefined, async (tx) => {
    const threads = await tx.select<{ thread_id: string; n: number }>(
      `SELECT thread_id, COUNT(*) AS n FROM messages WHERE ${SUPERSEDED} GROUP BY thread_id`,
      [accountId],
    );
    if (threads.length === 0) return;
    dropped = (await tx.execute(`DELETE FROM messages WHERE ${SUPERSEDED}`, [accountId])).rowsAffected;
    for (const { thread_id: threadId } of threads) {
      await tx.execute(
        `UPDATE threads SET message_count = (SELECT COUNT(*) FROM messages m WHERE m.account_id = $1 AND m.thread_id = $2)
         WHERE account_id = $1 AND id = $2`,
        [accountId, threadId],
      );
      await tx.execute(
        `DELETE FROM threads WHERE account_id = $1 AND id = $2
           AND NOT EXISTS (SELECT 1 FROM messages m WHERE m.account_id = $1 AND m.thread_id = $2)`,
        [accountId, threadId],
      );
    }
  });
  return dropped;
}
