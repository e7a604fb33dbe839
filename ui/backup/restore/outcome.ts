// What the restore wizard offers and what it says at the end.
import type { AccountItem } from '../../store/accounts';
import type { RestoreResult } from './restore';

// Accounts that can take mail: a calendar-only account has no mailbox.
export function restoreTargets(accounts: readonly AccountItem[]): AccountItem[] {
  return accounts.filter((a) => a.provider !== 'caldav');
}

export interface RestoreSummary {
  heading: string;
  detail: string;
  // Something failed or nothing was restored.
  warning: boolean;
}

// Success is claimed only when every message sent was taken.
export function restoreSummary(result: RestoreResult): RestoreSummary {
  const firstError = result.errors[0]?.error;
  const cause = firstError ? ` First error: ${firstError}` : '';
  if (result.failedCount === 0 && result.restoredCount > 0) {
    return {
      heading: 'Restoration Completed Successfully',
      detail: 'Emails have been non-destructively restored to your live server account.',
      warning: false,
    };
  }
  if (result.failedCount === 0) {
    return {
      heading: 'Nothing Restored',
      detail: result.duplicatesSkipped > 0
        ? `All ${result.duplicatesSkipped} messages of the archive are already in the account; they were skipped.`
        : 'The archive holds no messages to restore.',
      warning: true,
    };
  }
  if (result.restoredCount === 0) {
    return {
      heading: 'Restoration Failed',
      detail: `No message was restored: ${result.failedCount} failed.${cause}`,
      warning: true,
    };
  }
  return {
    heading: 'Restoration Completed with Failures',
    detail: `${result.restoredCount} restored, ${result.failedCount} failed.${cause}`,
    warning: true,
  };
}
