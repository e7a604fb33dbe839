import type { ScopeReport } from '../archive/types';

export interface BackupProgress {
  phase: 'discovering' | 'fetching' | 'compressing' | 'finalizing';
  processedFolders: number;
  totalFolders: number;
  processedMessages: number;
  totalMessages: number;
  bytesTransferred: number;
  currentFolder?: string;
  percentage?: number;
}

export interface BackupOptions {
  accountId: string;
  backupType: 'full' | 'incremental';
  destinationId?: string | null;
  encryptionPassphrase?: string | null;
  includeFolders?: string[];
  excludeFolders?: string[];
  // Trash and Spam/Junk/Bin folders are left out of a full backup unless
  // this is set; an incremental one leaves out only what `excludeFolders`
  // names.
  includeTrashAndSpam?: boolean;
  includeCalendar?: boolean;
  includeContacts?: boolean;
  customOutputPath?: string | null;
  onProgress?: (progress: BackupProgress) => void;
  // Hears the job id as soon as the job row exists, so a caller can cancel.
  onJobStarted?: (jobId: string) => void;
}

export interface FullBackupResult {
  jobId: string;
  archiveFilePath: string;
  totalMessages: number;
  archiveSizeBytes: number;
  archiveSha256: string;
  scopeReport: ScopeReport;
}

export interface IncrementalBackupResult {
  jobId: string;
  archiveFilePath: string;
  newMessagesCount: number;
  totalMessagesCount: number;
  archiveSizeBytes: number;
  archiveSha256: string;
  scopeReport: ScopeReport;
}

export const CANCELLED_TEXT = 'Backup cancelled by user';
