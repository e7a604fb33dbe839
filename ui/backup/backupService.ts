// The backup feature's records in the local database: backup runs, the
// snapshots later runs build on, storage destinations and the catalogue of
// imported archives. Times are Unix seconds.
import { encryptValue, readSecret } from '../store/cipher';
import { dbOf, nowSeconds } from '../store/handle';
import type { SqlHandle, SqlValue } from '../store/types';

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

// ---- Jobs --------------------------------------------------------------

export type BackupJobType = 'full' | 'incremental';
export type BackupJobStatus = 'pending' | 'running' | 'completed' | 'failed' | 'cancelled' | 'interrupted';

export interface BackupJobRow {
  id: string;
  account_id: string;
  destination_id: string | null;
  job_type: BackupJobType;
  status: BackupJobStatus;
  started_at: number | null;
  completed_at: number | null;
  total_folders: number;
  processed_folders: number;
  total_messages: number;
  processed_messages: number;
  total_bytes: number;
  archive_file_path: string | null;
  archive_size: number;
  archive_sha256: string | null;
  error_message: string | null;
  checkpoint_data: string | null;
  scope_report: string | null;
  created_at: number;
}

export interface BackupJob {
  id: string;
  accountId: string;
  destinationId: string | null;
  jobType: BackupJobType;
  status: BackupJobStatus;
  startedAt: number | null;
  completedAt: number | null;
  totalFolders: number;
  processedFolders: number;
  totalMessages: number;
  processedMessages: number;
  totalBytes: number;
  archiveFilePath: string | null;
  archiveSize: number;
  archiveSha256: string | null;
  errorMessage: string | null;
  checkpointData: string | null;
  scopeReport: string | null;
  createdAt: number;
}

export type NewBackupJob = Pick<BackupJob, 'id' | 'accountId' | 'jobType'> & Partial<Omit<BackupJob, 'id' | 'accountId' | 'jobType'>>;

export function toBackupJob(row: BackupJobRow): BackupJob {
  return {
    id: row.id,
    accountId: row.account_id,
    destinationId: row.destination_id,
    jobType: row.job_type,
    status: row.status,
    startedAt: row.started_at,
    completedAt: row.completed_at,
    totalFolders: row.total_folders,
    processedFolders: row.processed_folders,
    totalMessages: row.total_messages,
    processedMessages: row.processed_messages,
    totalBytes: row.total_bytes,
    archiveFilePath: row.archive_file_path,
    archiveSize: row.archive_size,
    archiveSha256: row.archive_sha256,
    errorMessage: row.error_message,
    checkpointData: row.checkpoint_data,
    scopeReport: row.scope_report,
    createdAt: row.created_at,
  };
}

export async function insertBackupJob(job: NewBackupJob, on?: SqlHandle): Promise<void> {
  const now = nowSeconds();
  await (await dbOf(on)).execute(
    `INSERT INTO backup_jobs
       (id, account_id, destination_id, job_type, status, started_at, completed_at, total_folders,
        processed_folders, total_messages, processed_messages, total_bytes, archive_file_path, archive_size,
        archive_sha256, error_message, checkpoint_data, scope_report, created_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19)`,
    [
      job.id,
      job.accountId,
      job.destinationId ?? null,
      job.jobType,
      job.status ?? 'pending',
      job.startedAt ?? now,
      job.completedAt ?? null,
      job.totalFolders ?? 0,
      job.processedFolders ?? 0,
      job.totalMessages ?? 0,
      job.processedMessages ?? 0,
      job.totalBytes ?? 0,
      job.archiveFilePath ?? null,
      job.archiveSize ?? 0,
      job.archiveSha256 ?? null,
      job.errorMessage ?? null,
      job.checkpointData ?? null,
      job.scopeReport ?? null,
      job.createdAt ?? now,
    ],
  );
}

export type BackupJobUpdate = Partial<
  Pick<
    BackupJob,
    | 'status'
    | 'completedAt'
    | 'totalFolders'
    | 'processedFolders'
    | 'totalMessages'
    | 'processedMessages'
    | 'totalBytes'
    | 'archiveFilePath'
    | 'archiveSize'
    | 'archiveSha256'
    | 'errorMessage'
    | 'checkpointData'
    | 'scopeReport'
  >
>;

// Field name to column, in the order the statement sets them. Column names
// come only from this table, never from the caller.
const JOB_COLUMNS: [keyof BackupJobUpdate, string][] = [
  ['status', 'status'],
  ['completedAt', 'completed_at'],
  ['totalFolders', 'total_folders'],
  ['processedFolders', 'processed_folders'],
  ['totalMessages', 'total_messages'],
  ['processedMessages', 'processed_messages'],
  ['totalBytes', 'total_bytes'],
  ['archiveFilePath', 'archive_file_path'],
  ['archiveSize', 'archive_size'],
  ['archiveSha256', 'archive_sha256'],
  ['errorMessage', 'error_message'],
  ['checkpointData', 'checkpoint_data'],
  ['scopeReport', 'scope_report'],
];

export async function updateBackupJob(id: string, fields: BackupJobUpdate, on?: SqlHandle): Promise<void> {
  const sets: string[] = [];
  const values: SqlValue[] = [];
  for (const [field, column] of JOB_COLUMNS) {
    if (fields[field] === undefined) continue;
    values.push(fields[field] as SqlValue);
    sets.push(`${column} = $${values.length}`);
  }
  if (sets.length === 0) return;
  values.push(id);
  await (await dbOf(on)).execute(`UPDATE backup_jobs SET ${sets.join(', ')} WHERE id = $${values.length}`, values);
}

export async function getBackupJobs(accountId?: string, limit = 20, on?: SqlHandle): Promise<BackupJob[]> {
  const rows = await (await dbOf(on)).select<BackupJobRow>(
    `SELECT * FROM backup_jobs WHERE ($1 IS NULL OR account_id = $1)
     ORDER BY created_at DESC, rowid DESC LIMIT $2`,
    [accountId ?? null, limit],
  );
  return rows.map(toBackupJob);
}

export async function getBackupJob(id: string, on?: SqlHandle): Promise<BackupJob | null> {
  const rows = await (await dbOf(on)).select<BackupJobRow>('SELECT * FROM backup_jobs WHERE id = $1', [id]);
  return rows.length ? toBackupJob(rows[0]) : null;
}

export const INTERRUPTED_TEXT = 'Interrupted: the program closed during the backup';

// At start-up no backup of this program can still be running: a row left
// "running" belongs to a page that closed or a process that was killed.
// Returns the archive paths those jobs were writing, for their leftovers to
// be removed.
export async function markRunningJobsInterrupted(on?: SqlHandle): Promise<string[]> {
  const rows = await (await dbOf(on)).select<{ archive_file_path: string | null }>(
    `UPDATE backup_jobs SET status = 'interrupted', completed_at = unixepoch(), error_message = $1
     WHERE status = 'running' RETURNING archive_file_path`,
    [INTERRUPTED_TEXT],
  );
  return rows.map((r) => r.archive_file_path).filter((p): p is string => !!p);
}

// ---- Snapshots ---------------------------------------------------------

export interface FolderCursor {
  uidvalidity: number;
  lastUid: number;
  count?: number;
}

export interface BackupSnapshotRow {
  id: string;
  account_id: string;
  job_id: string;
  archive_file_path: string;
  gmail_history_id: string | null;
  folder_cursors: string;
  message_count: number;
  total_size_bytes: number;
  created_at: number;
}

export interface BackupSnapshot {
  id: string;
  accountId: string;
  jobId: string;
  archiveFilePath: string;
  gmailHistoryId: string | null;
  folderCursors: Record<string, FolderCursor>;
  messageCount: number;
  totalSizeBytes: number;
  createdAt: number;
}

export type NewBackupSnapshot = Omit<BackupSnapshot, 'gmailHistoryId' | 'createdAt'> &
  Partial<Pick<BackupSnapshot, 'gmailHistoryId' | 'createdAt'>>;

function parseCursors(text: string | null): Record<string, FolderCursor> {
  if (!text) return {};
  const parsed: unknown = JSON.parse(text);
  return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, FolderCursor>) : {};
}

export function toBackupSnapshot(row: BackupSnapshotRow): BackupSnapshot {
  return {
    id: row.id,
    accountId: row.account_id,
    jobId: row.job_id,
    archiveFilePath: row.archive_file_path,
    gmailHistoryId: row.gmail_history_id,
    folderCursors: parseCursors(row.folder_cursors),
    messageCount: row.message_count,
    totalSizeBytes: row.total_size_bytes,
    createdAt: row.created_at,
  };
}

export async function insertBackupSnapshot(snapshot: NewBackupSnapshot, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO backup_snapshots
       (id, account_id, job_id, archive_file_path, gmail_history_id, folder_cursors, message_count,
        total_size_bytes, created_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
    [
      snapshot.id,
      snapshot.accountId,
      snapshot.jobId,
      snapshot.archiveFilePath,
      snapshot.gmailHistoryId ?? null,
      JSON.stringify(snapshot.folderCursors),
      snapshot.messageCount,
      snapshot.totalSizeBytes,
      snapshot.createdAt ?? nowSeconds(),
    ],
  );
}

export async function getLatestSnapshot(accountId: string, on?: SqlHandle): Promise<BackupSnapshot | null> {
  const rows = await (await dbOf(on)).select<BackupSnapshotRow>(
    'SELECT * FROM backup_snapshots WHERE account_id = $1 ORDER BY created_at DESC, rowid DESC LIMIT 1',
    [accountId],
  );
  return rows.length ? toBackupSnapshot(rows[0]) : null;
}

// ---- Destinations ------------------------------------------------------

export type BackupDestinationType = 'local' | 's3' | 'r2';

export interface BackupDestinationRow {
  id: string;
  name: string;
  type: BackupDestinationType;
  local_path: string | null;
  endpoint_url: string | null;
  bucket_name: string | null;
  region: string | null;
  access_key_id: string | null;
  secret_access_key: string | null;
  prefix: string | null;
  is_default: number | null;
  created_at: number;
  updated_at: number;
}

export interface BackupDestination {
  id: string;
  name: string;
  type: BackupDestinationType;
  localPath: string | null;
  endpointUrl: string | null;
  bucketName: string | null;
  region: string | null;
  accessKeyId: string | null;
  secretAccessKey: string | null;
  prefix: string | null;
  isDefault: boolean;
  createdAt: number;
  updatedAt: number;
}

export type NewBackupDestination = Pick<BackupDestination, 'id' | 'name' | 'type'> &
  Partial<Omit<BackupDestination, 'id' | 'name' | 'type' | 'createdAt' | 'updatedAt'>>;

export type BackupDestinationUpdate = Partial<Omit<BackupDestination, 'id' | 'createdAt' | 'updatedAt'>>;

async function toBackupDestination(row: BackupDestinationRow): Promise<BackupDestination> {
  return {
    id: row.id,
    name: row.name,
    type: row.type,
    localPath: row.local_path,
    endpointUrl: row.endpoint_url,
    bucketName: row.bucket_name,
    region: row.region,
    accessKeyId: await readSecret(row.access_key_id),
    secretAccessKey: await readSecret(row.secret_access_key),
    prefix: row.prefix,
    isDefault: row.is_default === 1,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

const sealKey = async (key: string | null | undefined): Promise<string | null> =>
  key === null || key === undefined || key === '' ? null : encryptValue(key);
const orNull = (text: string | null | undefined): string | null => (text === undefined || text === '' ? null : text);

export async function getBackupDestinations(on?: SqlHandle): Promise<BackupDestination[]> {
  const rows = await (await dbOf(on)).select<BackupDestinationRow>(
    'SELECT * FROM backup_destinations ORDER BY created_at ASC, rowid ASC',
    [],
  );
  return Promise.all(rows.map(toBackupDestination));
}

export async function insertBackupDestination(destination: NewBackupDestination, on?: SqlHandle): Promise<void> {
  const accessKeyId = await sealKey(destination.accessKeyId);
  const secretAccessKey = await sealKey(destination.secretAccessKey);
  await (await dbOf(on)).execute(
    `INSERT INTO backup_destinations
       (id, name, type, local_path, endpoint_url, bucket_name, region, access_key_id, secret_access_key,
        prefix, is_default, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, unixepoch(), unixepoch())`,
    [
      destination.id,
      destination.name,
      destination.type,
      orNull(destination.localPath),
      orNull(destination.endpointUrl),
      orNull(destination.bucketName),
      orNull(destination.region),
      accessKeyId,
      secretAccessKey,
      destination.prefix ?? 'EmailBackups',
      destination.isDefault ? 1 : 0,
    ],
  );
}

const DESTINATION_COLUMNS: [keyof BackupDestinationUpdate, string][] = [
  ['name', 'name'],
  ['type', 'type'],
  ['localPath', 'local_path'],
  ['endpointUrl', 'endpoint_url'],
  ['bucketName', 'bucket_name'],
  ['region', 'region'],
  ['accessKeyId', 'access_key_id'],
  ['secretAccessKey', 'secret_access_key'],
  ['prefix', 'prefix'],
  ['isDefault', 'is_default'],
];

export async function updateBackupDestination(id: string, fields: BackupDestinationUpdate, on?: SqlHandle): Promise<void> {
  const sets: string[] = [];
  const values: SqlValue[] = [];
  for (const [field, column] of DESTINATION_COLUMNS) {
    const value = fields[field];
    if (value === undefined) continue;
    if (field === 'accessKeyId' || field === 'secretAccessKey') values.push(await sealKey(value as string | null));
    else if (field === 'isDefault') values.push(value ? 1 : 0);
    else values.push(value as SqlValue);
    sets.push(`${column} = $${values.length}`);
  }
  sets.push('updated_at = unixepoch()');
  values.push(id);
  await (await dbOf(on)).execute(`UPDATE backup_destinations SET ${sets.join(', ')} WHERE id = $${values.length}`, values);
}

export async function deleteBackupDestination(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM backup_destinations WHERE id = $1', [id]);
}
