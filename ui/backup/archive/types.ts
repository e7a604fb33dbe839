// The records of an archive as the pages see them.

export interface AddressRecord {
  name: string | null;
  address: string;
}

export interface ArchiveAttachmentRecord {
  attachmentId: string;
  filename: string;
  contentType: string;
  // Decoded size.
  sizeBytes: number;
  contentHashSha256: string;
  archivePath: string;
}

// One record of "index/messages.json".
export interface ArchiveIndexEntry {
  id: string;
  messageIdHeader: string | null;
  folderPath: string;
  folderId: string;
  threadId: string;
  subject: string | null;
  snippet: string | null;
  from: AddressRecord;
  to: AddressRecord[];
  cc: AddressRecord[];
  bcc: AddressRecord[];
  date: number;
  isRead: boolean;
  isStarred: boolean;
  labels: string[];
  emlPath: string;
  rawSizeBytes: number;
  sha256: string;
  attachments: ArchiveAttachmentRecord[];
  // Present and true only for a message rebuilt from stored fields.
  substitute?: boolean;
}

export interface ArchiveFolder {
  id: string;
  name: string;
  path: string;
  type: string;
  specialUse: string | null;
  delimiter: string;
  messageCount: number;
}

export interface ScopeReport {
  includedFolders: string[];
  skippedFolders: string[];
  failedMessagesCount: number;
  unsupportedFeatures?: string[];
}

export interface ArchiveManifest {
  $schema: string;
  formatVersion: string;
  archiveId: string;
  createdAt: string;
  createdBy: { application: string; version: string; platform: string };
  sourceAccount: { accountId: string; email: string; displayName: string | null; provider: string };
  backupType: 'full' | 'incremental';
  snapshot: {
    previousSnapshotId: string | null;
    gmailHistoryId: string | null;
    totalFolders: number;
    totalMessages: number;
    totalAttachments: number;
    totalBytesRawMime: number;
    totalBytesAttachments: number;
  };
  encryption: {
    enabled: boolean;
    algorithm: string;
    // Only in the form the writer returns for an enciphered archive.
    kdf?: string;
    kdfIterations?: number;
    saltHex?: string;
    ivHex?: string;
    authTagHex?: string;
  };
  scopeReport: ScopeReport;
}

export interface ArchiveSession {
  filePath: string;
  isEncrypted: boolean;
  manifest: ArchiveManifest;
  folders: ArchiveFolder[];
  messages: ArchiveIndexEntry[];
  // Entry path to hexadecimal digest.
  checksums: Record<string, string>;
}

export interface ArchiveVerification {
  isValid: boolean;
  totalEntriesChecked: number;
  corruptedFiles: string[];
  missingFiles: string[];
}

export interface ArchiveAttachmentInput {
  attachmentId: string;
  filename: string;
  contentType: string;
  // Standard or URL-safe alphabet, padded or not.
  dataBase64: string;
}

export interface ArchiveMessageInput {
  id: string;
  folderPath: string;
  folderId: string;
  threadId: string;
  subject: string | null;
  snippet: string | null;
  fromName?: string | null;
  fromAddress: string;
  toAddresses: string[];
  ccAddresses?: string[];
  bccAddresses?: string[];
  date: number;
  isRead: boolean;
  isStarred: boolean;
  labels: string[];
  // The message as the provider delivered it: bytes are written unchanged,
  // a text as its UTF-8 bytes.
  rawMime: Uint8Array | string;
  attachments: ArchiveAttachmentInput[];
  // The stored Message-ID, which restore and purge match on.
  messageIdHeader?: string | null;
  // Set when rawMime was built from stored fields, not fetched.
  substitute?: boolean;
}

// What the manifest and the end of the archive need besides the messages.
export interface ArchiveHeaderInput {
  accountId: string;
  accountEmail: string;
  accountDisplayName: string | null;
  provider: string;
  backupType: 'full' | 'incremental';
  outputPath: string;
  folders: ArchiveFolder[] | Record<string, unknown>[];
  scopeReport: ScopeReport;
  gmailHistoryId?: string | null;
  encryptionPassphrase?: string | null;
  calendarIcs?: string | null;
  contactsVcf?: string | null;
}

export interface ArchiveWriteInput extends ArchiveHeaderInput {
  // Any iterable, so a caller can hand messages over one at a time instead
  // of holding a whole mailbox.
  messages: Iterable<ArchiveMessageInput> | AsyncIterable<ArchiveMessageInput>;
}

export interface ArchiveWriteResult {
  archiveFilePath: string;
  archiveSizeBytes: number;
  archiveSha256: string;
  manifest: ArchiveManifest;
}

export interface EncryptedArchive {
  encryptedBuffer: Uint8Array;
  saltHex: string;
  ivHex: string;
  authTagHex: string;
}
