// The provider-neutral records both mail engines produce and store.

export interface ParsedAttachment {
  filename: string;
  mimeType: string;
  size: number;
  // For IMAP the body section of the part.
  gmailAttachmentId: string;
  contentId: string | null;
  isInline: boolean;
}

export interface ParsedMessage {
  id: string;
  // Empty until the message is stored.
  threadId: string;
  fromAddress: string | null;
  fromName: string | null;
  toAddresses: string | null;
  ccAddresses: string | null;
  bccAddresses: string | null;
  replyTo: string | null;
  subject: string | null;
  snippet: string;
  // Unix milliseconds.
  date: number;
  internalDate: number;
  isRead: boolean;
  isStarred: boolean;
  bodyHtml: string | null;
  bodyText: string | null;
  rawSize: number;
  labelIds: string[];
  hasAttachments: boolean;
  attachments: ParsedAttachment[];
  listUnsubscribe: string | null;
  listUnsubscribePost: string | null;
  authResults: string | null;
}

export type SyncPhase = 'folders' | 'messages' | 'threading' | 'storing_threads' | 'done';

export interface SyncProgress {
  phase: SyncPhase | string;
  current: number;
  total: number;
  // The folder's decoded path, in the "messages" phase.
  folder?: string;
}

export type SyncProgressCallback = (progress: SyncProgress) => void;

export interface SyncResult {
  messages: ParsedMessage[];
}
