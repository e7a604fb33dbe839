export { executeAccountBackup, executeIncrementalBackup, cancelBackupJob } from './run';
export { getDefaultBackupDir, getBackupDir, setBackupDir, pickBackupDir } from './folder';
export type { BackupOptions, BackupProgress, FullBackupResult, IncrementalBackupResult } from './types';
