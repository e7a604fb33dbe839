// The backup feature's records in the local database. Here: the catalogue
// of imported archives (`imported_archives`); times are Unix seconds.
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';

export interface ImportedArchiveRow {
  id: string;
  file_path: string;
  account_email: string;
  provider: string;
  archive_version: string;
  created_at_utc: string;
  total_messages: number;
  total_attachments: number;
  archive_size_bytes: number;
  is_encrypted: number | null;
  manifest_cache: string;
  imported_at: number | null;
}

export interface ImportedArchive {
  id: string;
  filePath: string;
  accountEmail: string;
  provider: string;
  archiveVersion: string;
  // The archive's own ISO creation time.
  createdAtUtc: string;
  totalMessages: number;
  totalAttachments: number;
  // Size of the archive file in bytes.
  archiveSizeBytes: number;
  isEncrypted: boolean;
  // The manifest as JSON text.
  manifestCache: string;
  importedAt: number | null;
}

export type NewImportedArchive = Omit<ImportedArchive, 'importedAt'>;

export function toImportedArchive(row: ImportedArchiveRow): ImportedArchive {
  return {
    id: row.id,
    filePath: row.file_path,
    accountEmail: row.account_email,
    provider: row.provider,
    archiveVersion: row.archive_version,
    createdAtUtc: row.created_at_utc,
    totalMessages: row.total_messages,
    totalAttachments: row.total_attachments,
    archiveSizeBytes: row.archive_size_bytes,
    isEncrypted: row.is_encrypted === 1,
    manifestCache: row.manifest_cache,
    importedAt: row.imported_at,
  };
}

// A file imported again replaces its row (file_path is unique), new id and
// import time included.
export async function insertImportedArchive(record: NewImportedArchive, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT OR REPLACE INTO imported_archives
       (id, file_path, account_email, provider, archive_version, created_at_utc, total_messages,
        total_attachments, archive_size_bytes, is_encrypted, manifest_cache, imported_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, unixepoch())`,
    [
      record.id,
      record.filePath,
      record.accountEmail,
      record.provider,
      record.archiveVersion,
      record.createdAtUtc,
      record.totalMessages,
      record.totalAttachments,
      record.archiveSizeBytes,
      record.isEncrypted ? 1 : 0,
      record.manifestCache,
    ],
  );
}

// Newest import first; rows of one second keep their insertion order reversed.
export async function getImportedArchives(on?: SqlHandle): Promise<ImportedArchive[]> {
  const rows = await (await dbOf(on)).select<ImportedArchiveRow>(
    'SELECT * FROM imported_archives ORDER BY imported_at DESC, rowid DESC',
    [],
  );
  return rows.map(toImportedArchive);
}

// The archive file itself is not touched.
export async function deleteImportedArchive(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM imported_archives WHERE id = $1', [id]);
}
