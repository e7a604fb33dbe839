// Snooze: a thread leaves the inbox until a chosen time, and the "Snooze"
// job brings it back. Local store only; no server is told.
import type { DateTimePreset } from '../composer/dateTimePresets';
import { nowMs, nowSeconds } from '../providers/clock';
import { atomically, dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { daysUntilWeekday, localMoment } from './localTime';

export type { DateTimePreset };

export async function snoozeThread(accountId: string, threadId: string, until: number, on?: SqlHandle): Promise<void> {
  // A NaN would be stored as NULL and hide the thread for ever.
  if (!Number.isFinite(until)) throw new Error(`snoozeThread: the wake-up time ${until} is not a time`);
  await atomically(on, async (tx) => {
    await tx.execute('UPDATE threads SET is_snoozed = 1, snooze_until = $3 WHERE account_id = $1 AND id = $2', [
      accountId,
      threadId,
      Math.floor(until),
    ]);
    await tx.execute("DELETE FROM thread_labels WHERE account_id = $1 AND thread_id = $2 AND label_id = 'INBOX'", [accountId, threadId]);
    await tx.execute("INSERT OR IGNORE INTO thread_labels (account_id, thread_id, label_id) VALUES ($1, $2, 'SNOOZED')", [
      accountId,
      threadId,
    ]);
  });
}

export interface WakeDeps {
  raiseSyncDone(): void;
  on?: SqlHandle;
}

const raiseSyncDone = () => {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('tamsel-sync-done'));
};

// The "Snooze" job's body. A woken thread leaves the Snoozed view; it goes
// back to the inbox unless the user has put it in Trash or Spam meanwhile.
// Returns the number woken.
export async function wakeSnoozedThreads(deps: WakeDeps = { raiseSyncDone }): Promise<number> {
  const now = nowSeconds();
  const due = await (await dbOf(deps.on)).select<{ account_id: string; id: string }>(
    'SELECT account_id, id FROM threads WHERE is_snoozed = 1 AND snooze_until <= $1',
    [now],
  );
  if (due.length === 0) return 0;
  await atomically(deps.on, async (tx) => {
    for (const t of due) {
      await tx.execute('UPDATE threads SET is_snoozed = 0, snooze_until = NULL WHERE account_id = $1 AND id = $2', [t.account_id, t.id]);
      await tx.execute("DELETE FROM thread_labels WHERE account_id = $1 AND thread_id = $2 AND label_id = 'SNOOZED'", [t.account_id, t.id]);
      await tx.execute(
        `INSERT OR IGNORE INTO thread_labels (account_id, thread_id, label_id)
         SELECT $1, $2, 'INBOX' WHERE NOT EXISTS (SELECT 1 FROM thread_labels
           WHERE account_id = $1 AND thread_id = $2 AND label_id IN ('TRASH', 'SPAM'))`,
        [t.account_id, t.id],
      );
    }
  });
  deps.raiseSyncDone();
  return due.length;
}

export function getSnoozePresets(atMs: number = nowMs()): DateTimePreset[] {
  const now = new Date(atMs);
  const weekday = now.getDay();
  const laterToday = now.getHours() < 14 ? localMoment(atMs, 0, 17) : Math.floor(atMs / 1000) + 3 * 3600;
  return [
    { label: 'Later Today', timestamp: laterToday },
    { label: 'Tomorrow', timestamp: localMoment(atMs, 1, 9) },
    { label: 'This Weekend', timestamp: localMoment(atMs, daysUntilWeekday(weekday, 6), 9) },
    { label: 'Next Week', timestamp: localMoment(atMs, daysUntilWeekday(weekday, 1), 9) },
  ];
}
