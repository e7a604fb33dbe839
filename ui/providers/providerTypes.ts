// The mail-provider interface that every account's provider implements, and
// the records its operations pass. Types only: the registry that builds the
// providers (emailProvider.ts) and the providers themselves both read it, so
// neither has to load the other to know the shape.
import type { ParsedMessage } from './mailTypes';
import type { ImapSyncProgress } from './syncEngines';

export type { ParsedAttachment, ParsedMessage } from './mailTypes';

export interface EmailFolder {
  id: string;
  name: string;
  path: string;
  type: 'system' | 'user';
  specialUse: string | null;
  delimiter: string;
  messageCount: number;
  unreadCount: number;
  // The server's own name when it differs from `path` (IMAP's modified UTF-7),
  // as stored with each synced message.
  rawPath?: string;
}

export interface SyncResult {
  messages: readonly unknown[];
  latestSyncToken?: string;
}

export interface AttachmentData {
  data: string;
  size: number;
}

export interface ConnectionTestResult {
  success: boolean;
  message: string;
}

export interface ProviderProfile {
  email: string;
  name?: string;
}

// A message as the server holds it, byte for byte. A hosted service also
// names the labels the message carries (null where folders hold mail).
export interface RawMessage {
  bytes: Uint8Array;
  labelIds: string[] | null;
  // Set when the bytes are UTF-8 the host decoded the source into (invalid
  // sequences replaced), not the server's own: a reader shows them as UTF-8.
  decodedByHost?: boolean;
}

export type ProgressCallback = (phase: ImapSyncProgress['phase'], current: number, total: number) => void;

export interface EmailProvider {
  readonly accountId: string;
  readonly type: 'imap' | 'gmail_api';
  listFolders(): Promise<EmailFolder[]>;
  createFolder(name: string, parentPath?: string): Promise<EmailFolder>;
  deleteFolder(folderId: string): Promise<void>;
  renameFolder(folderId: string, newName: string): Promise<void>;
  initialSync(daysBack: number, onProgress?: ProgressCallback): Promise<SyncResult>;
  deltaSync(syncToken: string): Promise<SyncResult>;
  fetchMessage(messageId: string): Promise<ParsedMessage>;
  fetchAttachment(messageId: string, attachmentId: string): Promise<AttachmentData>;
  fetchRawMessage(messageId: string): Promise<RawMessage>;
  archive(threadId: string, messageIds: readonly string[]): Promise<void>;
  trash(threadId: string, messageIds: readonly string[]): Promise<void>;
  permanentDelete(threadId: string, messageIds: readonly string[]): Promise<void>;
  markRead(threadId: string, messageIds: readonly string[], read: boolean): Promise<void>;
  star(threadId: string, messageIds: readonly string[], starred: boolean): Promise<void>;
  spam(threadId: string, messageIds: readonly string[], isSpam: boolean): Promise<void>;
  moveToFolder(threadId: string, messageIds: readonly string[], folderPath: string): Promise<void>;
  addLabel(threadId: string, labelId: string): Promise<void>;
  removeLabel(threadId: string, labelId: string): Promise<void>;
  sendMessage(rawBase64Url: string, threadId?: string | null): Promise<{ id: string }>;
  createDraft(rawBase64Url: string, threadId?: string | null): Promise<{ draftId: string }>;
  updateDraft(draftId: string, rawBase64Url: string, threadId?: string | null): Promise<{ draftId: string }>;
  deleteDraft(draftId: string): Promise<void>;
  testConnection(): Promise<ConnectionTestResult>;
  getProfile(): Promise<ProviderProfile>;
}
