// What both IMAP engines write: message rows with their IMAP columns, and the
// reset of a folder whose UIDs the server has renumbered.
import type { AttachmentRecord, MessageRecord } from '../../store/messages';
import {
  deleteFolderMessages,
  deleteThreadsOnlyInFolder,
  upsertAttachment,
  upsertAttachments,
  upsertMessage,
  upsertMessages,
} from '../../store/messages';
import { deleteFolderSyncState } from '../../store/folderSyncState';
import { withTransaction } from '../../store/store';
import type { SqlHandle } from '../../store/types';
import type { ParsedMessage } from '../mailTypes';
import type { ImapMessage } from './imapCommands';

export function messageRecord(accountId: string, parsed: ParsedMessage, imap: ImapMessage): MessageRecord {
  return {
    id: parsed.id,
    accountId,
    threadId: parsed.threadId,
    fromAddress: parsed.fromAddress,
    fromName: parsed.fromName,
    toAddresses: parsed.toAddresses,
    ccAddresses: parsed.ccAddresses,
    bccAddresses: parsed.bccAddresses,
    replyTo: parsed.replyTo,
    subject: parsed.subject,
    snippet: parsed.snippet,
    date: parsed.date,
    isRead: parsed.isRead,
    isStarred: parsed.isStarred,
    bodyHtml: imap.body_html_held !== undefined ? { held: imap.body_html_held } : parsed.bodyHtml,
    bodyText: imap.body_text_held !== undefined ? { held: imap.body_text_held } : parsed.bodyText,
    rawSize: parsed.rawSize,
    internalDate: parsed.internalDate,
    listUnsubscribe: parsed.listUnsubscribe,
    listUnsubscribePost: parsed.listUnsubscribePost,
    authResults: parsed.authResults,
    messageIdHeader: imap.message_id,
    referencesHeader: imap.references,
    inReplyToHeader: imap.in_reply_to,
    imapUid: imap.uid,
    imapFolder: imap.folder,
  };
}

export function attachmentRecords(accountId: string, parsed: ParsedMessage): AttachmentRecord[] {
  return parsed.attachments.map((a) => ({
    id: `${parsed.id}_${a.gmailAttachmentId}`,
    messageId: parsed.id,
    accountId,
    filename: a.filename,
    mimeType: a.mimeType,
    size: a.size,
    gmailAttachmentId: a.gmailAttachmentId,
    contentId: a.contentId,
    isInline: a.isInline,
  }));
}

// The message row (its thread must exist) and its attachment rows.
export async function storeMessage(
  accountId: string,
  parsed: ParsedMessage,
  imap: ImapMessage,
  tx: SqlHandle,
): Promise<void> {
  await upsertMessage(messageRecord(accountId, parsed, imap), tx);
  for (const attachment of attachmentRecords(accountId, parsed)) await upsertAttachment(attachment, tx);
}

// Many messages (their threads must exist) in a few statements.
export async function storeMessages(
  accountId: string,
  messages: readonly { parsed: ParsedMessage; imap: ImapMessage }[],
  tx: SqlHandle,
): Promise<void> {
  await upsertMessages(messages.map((m) => messageRecord(accountId, m.parsed, m.imap)), tx);
  await upsertAttachments(messages.flatMap((m) => attachmentRecords(accountId, m.parsed)), tx);
}

// The tokens of the bodies a fetch holds for these messages.
export function heldTokens(messages: readonly ImapMessage[]): string[] {
  const tokens: string[] = [];
  for (const m of messages) {
    if (m.body_html_held !== undefined) tokens.push(m.body_html_held);
    if (m.body_text_held !== undefined) tokens.push(m.body_text_held);
  }
  return tokens;
}

// Message ids carry no UIDVALIDITY: after a renumbering a UID can name
// another message, which would land in the old message's row and keep its
// conversation. So the folder's mail leaves the store, with the
// conversations it alone made up, and the folder is read again as new.
export async function resetFolder(accountId: string, folder: string): Promise<void> {
  await withTransaction(async (tx) => {
    await deleteThreadsOnlyInFolder(accountId, folder, tx);
    await deleteFolderMessages(accountId, folder, tx);
    await deleteFolderSyncState(accountId, folder, tx);
  });
}
