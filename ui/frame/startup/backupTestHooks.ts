// Backups for the end-to-end tests, started as the dashboard starts them,
// whose page does not reach the frame yet. Like the frame's other test hooks
// they exist only when the page is driven by automation (navigator.webdriver).
import { getBackupJob } from '../../backup/backupService';
import { executeAccountBackup } from '../../backup/engine';

export const BACKUP_TEST_HOOKS_PROPERTY = '__orvalixBackupTestHooks';

// Starts a full backup and answers its job id once the job row exists; the
// run goes on, and its end is read from the job.
function startFullBackup(accountId: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let started = false;
    executeAccountBackup({
      accountId,
      backupType: 'full',
      onJobStarted: (jobId) => {
        started = true;
        resolve(jobId);
      },
    }).catch((error: unknown) => {
      if (!started) reject(error instanceof Error ? error : new Error(String(error)));
    });
  });
}

export const backupTestHooks = {
  startFullBackup,
  backupJob: (jobId: string) => getBackupJob(jobId),
};

export function installBackupTestHooks(win: Window | undefined = typeof window === 'undefined' ? undefined : window): boolean {
  if (win?.navigator?.webdriver !== true) return false;
  if (Object.prototype.hasOwnProperty.call(win, BACKUP_TEST_HOOKS_PROPERTY)) return true;
  Object.defineProperty(win, BACKUP_TEST_HOOKS_PROPERTY, { value: Object.freeze({ ...backupTestHooks }), writable: false, configurable: false });
  return true;
}
