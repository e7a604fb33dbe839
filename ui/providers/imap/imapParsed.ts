// A fetched IMAP message as the provider-neutral record: one mapping for the
// synchronisation passes and the provider's own reads, which differ only in
// the id, the snippet and the labels they give it.
import type { ParsedMessage } from '../mailTypes';
import { imapServerTrusts, trustedAuthHeader } from '../authServId';
import type { ImapMessage } from './imapCommands';

// A draft is the user's own text, never unread mail: a server copy without
// \Seen (as drafts are appended) would raise the unread counts.
export function storedAsRead(message: Pick<ImapMessage, 'is_read' | 'is_draft'>): boolean {
  return message.is_read || message.is_draft;
}

export function imapRecordToParsed(
  message: ImapMessage,
  id: string,
  snippet: string,
  labelIds: string[],
  // The account's IMAP server: only its own Authentication-Results verdict is kept.
  imapHost: string,
): ParsedMessage {
  const date = message.date * 1000;
  return {
    id,
    threadId: '',
    fromAddress: message.from_address,
    fromName: message.from_name,
    toAddresses: message.to_addresses,
    ccAddresses: message.cc_addresses,
    bccAddresses: message.bcc_addresses,
    replyTo: message.reply_to,
    subject: message.subject,
    snippet,
    date,
    internalDate: date,
    isRead: storedAsRead(message),
    isStarred: message.is_starred,
    bodyHtml: message.body_html,
    bodyText: message.body_text,
    rawSize: message.raw_size,
    labelIds,
    hasAttachments: message.attachments.length > 0,
    attachments: message.attachments.map((a) => ({
      filename: a.filename,
      mimeType: a.mime_type,
      size: a.size,
      gmailAttachmentId: a.part_id,
      contentId: a.content_id,
      isInline: a.is_inline,
    })),
    listUnsubscribe: message.list_unsubscribe,
    listUnsubscribePost: message.list_unsubscribe_post,
    authResults: trustedAuthHeader(message.auth_results, (id) => imapServerTrusts(id, imapHost)),
  };
}
