// Typed bindings of the native "archive:*" commands: the only way the pages
// write or read archive bytes. Byte values travel as base64.
import { invoke } from '../../shell/invoke';

export interface AddedMessage {
  emlPath: string;
  rawSizeBytes: number;
  sha256: string;
  attachments: { sizeBytes: number; contentHashSha256: string; archivePath: string }[];
}

export interface FinishFields {
  accountId: string;
  accountEmail: string;
  accountDisplayName: string | null;
  provider: string;
  backupType: 'full' | 'incremental';
  appVersion: string;
  gmailHistoryId?: string | null;
  folders: Record<string, unknown>[];
  scopeReport: { includedFolders: string[]; skippedFolders: string[]; failedMessagesCount: number };
  calendarIcs?: string;
  contactsVcf?: string;
}

export interface WriteResult {
  archiveFilePath: string;
  archiveSizeBytes: number;
  archiveSha256: string;
  manifest: Record<string, unknown>;
}

export interface OpenedArchive {
  handle: number;
  filePath: string;
  isEncrypted: boolean;
  manifest: Record<string, unknown>;
  folders: Record<string, unknown>[];
}

// Records [offset, offset + limit) of the index, or fewer when their text
// is large; `nextOffset` is null once the page reaches the end.
export interface IndexPage {
  records: Record<string, unknown>[];
  nextOffset: number | null;
}

// The lines of the digest list that name an entry, as [path, digest], in
// the list's order; paged like the index.
export interface ChecksumPage {
  entries: [string, string][];
  nextOffset: number | null;
}

// The most records one page may ask for.
export const MAX_INDEX_PAGE = 2000;

export interface Verification {
  isValid: boolean;
  totalEntriesChecked: number;
  corruptedFiles: string[];
  missingFiles: string[];
}

export const createWriter = (path: string, passphrase?: string) =>
  invoke<{ handle: number; isEncrypted: boolean }>('archive:create', { path, passphrase: passphrase ?? null });
export const addEntry = (handle: number, path: string, data: string) =>
  invoke<{ path: string; sha256: string; sizeBytes: number }>('archive:add_entry', { handle, path, data });
export const addMessage = (handle: number, folderPath: string, id: string, raw: string, attachments: string[]) =>
  invoke<AddedMessage>('archive:add_message', { handle, folderPath, id, raw, attachments });
export interface ImapAdded {
  id: string;
  // Absent when the message could not be fetched or written.
  error?: string;
  emlPath?: string;
  rawSizeBytes?: number;
  sha256?: string;
  fetchedBytes?: number;
  attachments?: { partId: string; sizeBytes: number; contentHashSha256: string; archivePath: string }[];
}
export interface ImapWanted {
  id: string;
  uid: number;
  parts: string[];
}
export const addImapMessages = (handle: number, config: unknown, folder: string, messages: ImapWanted[], batchSize?: number) =>
  invoke<ImapAdded[]>('archive:add_imap_messages', { handle, config, folder, messages, ...(batchSize ? { batchSize } : {}) });
// A message to copy from an open archive into a writer, its entries taken
// as they lie there; `sha256` is the digest the source's index lists.
export interface CopyWanted {
  id: string;
  folderPath: string;
  emlPath: string;
  sha256?: string;
  attachments: string[];
}
export interface CopyAnswer {
  id: string;
  // Present when the message was left out.
  error?: string;
  emlPath?: string;
  rawSizeBytes?: number;
  sha256?: string;
  attachments?: { sourcePath: string; sizeBytes: number; contentHashSha256: string; archivePath: string }[];
  failedAttachments?: { archivePath: string; error: string }[];
}
export const copyMessages = (handle: number, source: number, messages: CopyWanted[]) =>
  invoke<CopyAnswer[]>('archive:copy_messages', { handle, source, messages });

// Messages of an open archive appended to one IMAP folder over one
// connection; `date` (Unix ms) becomes the internal date.
export interface AppendWanted {
  id: string;
  emlPath: string;
  flags: string | null;
  date: number | null;
}
export interface AppendAnswer {
  id: string;
  error?: string;
  uid?: number | null;
  uidvalidity?: number | null;
}
export const appendImapFromArchive = (handle: number, config: unknown, folder: string, messages: AppendWanted[]) =>
  invoke<AppendAnswer[]>('archive:append_imap', { handle, config, folder, messages });
export const addIndexRecords = (handle: number, records: Record<string, unknown>[]) =>
  invoke<null>('archive:add_index', { handle, records });
export const finishWriter = (handle: number, fields: FinishFields) =>
  invoke<WriteResult>('archive:finish', { handle, ...fields });
export const abortWriter = (handle: number) => invoke<null>('archive:abort', { handle });
export const openArchive = (path: string, passphrase?: string) =>
  invoke<OpenedArchive>('archive:open', { path, passphrase: passphrase ?? null });
export const openArchiveBytes = (data: string, filePath: string, passphrase?: string) =>
  invoke<OpenedArchive>('archive:open_bytes', { data, filePath, passphrase: passphrase ?? null });
export const readEntry = (handle: number, path: string, encoding: 'base64' | 'base64url' = 'base64') =>
  invoke<string | null>('archive:read_entry', { handle, path, encoding });
// The message at `path` parsed natively: its HTML and plain-text bodies
// decoded (transfer encoding and charset), null when it has none.
export interface ParsedBodies {
  bodyHtml: string | null;
  bodyText: string | null;
}
export const parseMessageEntry = (handle: number, path: string) =>
  invoke<ParsedBodies>('archive:parse_message', { handle, path });
export const readIndexPage = (handle: number, offset: number, limit: number) =>
  invoke<IndexPage>('archive:read_index', { handle, offset, limit });
export const readChecksumPage = (handle: number, offset: number, limit: number) =>
  invoke<ChecksumPage>('archive:read_checksums', { handle, offset, limit });
export const verifyOpened = (handle: number) => invoke<Verification>('archive:verify', { handle });
export const closeArchive = (handle: number) => invoke<null>('archive:close', { handle });
export const sha256File = (path: string) => invoke<string>('archive:sha256_file', { path });
