// A stored thread row as the list, the contact sidebar and a thread window
// hold it.
import type { ThreadRow } from './threads';
import type { ThreadItem } from './threadStore';

export function threadItemOf(row: ThreadRow, labelIds: string[]): ThreadItem {
  return {
    id: row.id,
    accountId: row.account_id,
    subject: row.subject,
    snippet: row.snippet,
    lastMessageAt: row.last_message_at ?? 0,
    messageCount: row.message_count,
    isRead: row.is_read === 1,
    isStarred: row.is_starred === 1,
    isPinned: row.is_pinned === 1,
    isMuted: row.is_muted === 1,
    hasAttachments: row.has_attachments === 1,
    labelIds,
    fromName: row.from_name,
    fromAddress: row.from_address,
  };
}
