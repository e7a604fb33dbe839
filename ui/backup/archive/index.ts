// The archive format as the backup pages use it.
export * from './types';
export {
  DEFAULT_FORMAT_TEXT,
  DEFAULT_PASSPHRASE_TEXT,
  InvalidArchiveFormatError,
  InvalidPassphraseError,
  archiveErrorFrom,
} from './errors';
export { APP_VERSION, ARCHIVE_FORMAT_VERSION, isEncryptedArchive, parseAddress, sanitizeArchivePath, sha256Hex } from './format';
export { KDF_ITERATIONS, decryptArchiveContainer, encryptArchive } from './container';
export {
  openArchiveFile,
  parseArchiveBytes,
  readArchive,
  readArchiveAttachment,
  readArchiveMessage,
  verifyArchive,
  type OpenArchive,
} from './reader';
export { createArchiveWriter, writeBackupArchive, type ArchiveWriterSession } from './writer';
