// The dashboard's decisions, apart from its views.
import type { BackupDestination, BackupJob } from '../backupService';
import type { BackupProgress } from '../engine';

export interface BackupFigures {
  protectedMessages: number;
  archiveBytes: number;
  // The newest completed job's completion, else null: a failed or cancelled
  // run is no backup.
  lastBackupAt: number | null;
}

export function backupFigures(jobs: readonly BackupJob[]): BackupFigures {
  const completed = jobs.slice(0, 20).filter((j) => j.status === 'completed');
  let lastBackupAt: number | null = null;
  for (const j of completed) if (j.completedAt !== null && (lastBackupAt === null || j.completedAt > lastBackupAt)) lastBackupAt = j.completedAt;
  return {
    protectedMessages: completed.reduce((n, j) => n + j.processedMessages, 0),
    archiveBytes: completed.reduce((n, j) => n + j.archiveSize, 0),
    lastBackupAt,
  };
}

export interface StartState {
  disabled: boolean;
  // Why it is disabled, when the user can do something about it.
  reason: string | null;
}

export const BLANK_PASSPHRASE_TEXT = 'Enter a passphrase: one made only of spaces would leave the archive unencrypted.';

// With encryption on, a passphrase of white space only would write a plain
// archive, so it keeps the button disabled as an empty one does.
export function startState(o: { isLoading: boolean; accountId: string | null; encrypt: boolean; passphrase: string }): StartState {
  if (o.isLoading || !o.accountId) return { disabled: true, reason: null };
  if (o.encrypt && o.passphrase.trim() === '') return { disabled: true, reason: o.passphrase === '' ? null : BLANK_PASSPHRASE_TEXT };
  return { disabled: false, reason: null };
}

export const EXCLUDED_FOLDERS = ['Spam', 'Trash', 'Junk', 'Bin'];

// The destination "Upload to Cloud" uses: the first marked default, else the first.
export function uploadTarget(destinations: readonly BackupDestination[]): BackupDestination | null {
  return destinations.find((d) => d.isDefault) ?? destinations[0] ?? null;
}

export function progressPercent(p: BackupProgress): number {
  if (p.percentage !== undefined && Number.isFinite(p.percentage)) return p.percentage;
  if (p.totalMessages > 0) return Math.round((p.processedMessages / p.totalMessages) * 100);
  return 0;
}
