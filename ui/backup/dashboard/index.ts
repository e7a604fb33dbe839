export { BackupDashboard, type BackupDashboardProps } from './BackupDashboard';
export { useBackupStore, resetBackupStore, type BackupState } from './backupStore';
export { CloudDestinationDialog } from './CloudDestinationDialog';
export { CloudBackupBrowser } from './CloudBackupBrowser';
