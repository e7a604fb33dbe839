// Follow-up reminders (follow_up_reminders): "remind me if no reply". The
// "FollowUp" job decides each due reminder: somebody else wrote after the
// reminder's message, so it ends silently, or nobody did, so it notifies.
import { nowMs, nowSeconds } from '../providers/clock';
import { normalizeEmail } from '../store/contacts';
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { localMoment } from './localTime';
import type { DateTimePreset } from '../composer/dateTimePresets';

export type FollowUpStatus = 'pending' | 'triggered' | 'cancelled';

export interface FollowUpReminder {
  id: string;
  account_id: string;
  thread_id: string;
  message_id: string;
  remind_at: number;
  status: FollowUpStatus;
  created_at: number;
}

export async function setFollowUpReminder(
  accountId: string,
  threadId: string,
  messageId: string,
  remindAt: number,
  on?: SqlHandle,
): Promise<void> {
  if (!Number.isFinite(remindAt)) throw new Error(`setFollowUpReminder: the time ${remindAt} is not a time`);
  await (await dbOf(on)).execute(
    `INSERT INTO follow_up_reminders (id, account_id, thread_id, message_id, remind_at, status) VALUES ($1, $2, $3, $4, $5, 'pending')
     ON CONFLICT (account_id, thread_id) DO UPDATE SET message_id = excluded.message_id, remind_at = excluded.remind_at, status = 'pending'`,
    [crypto.randomUUID(), accountId, threadId, messageId, Math.floor(remindAt)],
  );
}

export async function getFollowUpReminder(accountId: string, threadId: string, on?: SqlHandle): Promise<FollowUpReminder | null> {
  const rows = await (await dbOf(on)).select<FollowUpReminder>(
    "SELECT * FROM follow_up_reminders WHERE account_id = $1 AND thread_id = $2 AND status = 'pending'",
    [accountId, threadId],
  );
  return rows[0] ?? null;
}

export async function cancelFollowUpReminder(accountId: string, threadId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    "UPDATE follow_up_reminders SET status = 'cancelled' WHERE account_id = $1 AND thread_id = $2 AND status = 'pending'",
    [accountId, threadId],
  );
}

export async function getThreadsWithFollowUp(accountId: string, threadIds: readonly string[], on?: SqlHandle): Promise<Set<string>> {
  const out = new Set<string>();
  if (threadIds.length === 0) return out;
  const db = await dbOf(on);
  for (let i = 0; i < threadIds.length; i += 100) {
    const group = threadIds.slice(i, i + 100);
    const list = group.map((_, k) => `$${k + 2}`).join(', ');
    const rows = await db.select<{ thread_id: string }>(
      `SELECT thread_id FROM follow_up_reminders WHERE account_id = $1 AND status = 'pending' AND thread_id IN (${list})`,
      [accountId, ...group],
    );
    for (const r of rows) out.add(r.thread_id);
  }
  return out;
}

export async function getDueFollowUps(on?: SqlHandle): Promise<FollowUpReminder[]> {
  return (await dbOf(on)).select<FollowUpReminder>(
    "SELECT * FROM follow_up_reminders WHERE status = 'pending' AND remind_at <= $1 ORDER BY remind_at, rowid",
    [nowSeconds()],
  );
}

export async function setFollowUpStatus(id: string, status: FollowUpStatus, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE follow_up_reminders SET status = $2 WHERE id = $1', [id, status]);
}

interface ReminderContext {
  subject: string | null;
  own: string | null;
  senders: string | null;
}

// The thread's subject, the user's own addresses (the account's and its
// send-as aliases) and the senders of the messages after the reminder's
// message, each as a JSON list; no senders when that message is gone.
async function reminderContext(reminder: FollowUpReminder, on?: SqlHandle): Promise<ReminderContext> {
  const rows = await (await dbOf(on)).select<ReminderContext>(
    `SELECT (SELECT subject FROM threads WHERE account_id = $1 AND id = $2) AS subject,
       (SELECT json_group_array(email) FROM (SELECT email FROM accounts WHERE id = $1
          UNION ALL SELECT email FROM send_as_aliases WHERE account_id = $1)) AS own,
       (SELECT json_group_array(m.from_address) FROM messages m, messages r
          WHERE r.account_id = $1 AND r.id = $3 AND m.account_id = $1 AND m.thread_id = $2
            AND m.date > r.date AND m.from_address IS NOT NULL AND m.from_address <> '') AS senders`,
    [reminder.account_id, reminder.thread_id, reminder.message_id],
  );
  return rows[0] ?? { subject: null, own: null, senders: null };
}

const stringList = (json: string | null): string[] => {
  if (!json) return [];
  const value: unknown = JSON.parse(json);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
};

export interface FollowUpDeps {
  notifyFollowUp(subject: string, threadId: string, accountId: string): void;
  raiseSyncDone(): void;
  on?: SqlHandle;
}

// The "FollowUp" job's body. Addresses compare without letter case, and a
// message from one of the account's send-as addresses is the user's own.
export async function checkFollowUps(deps: FollowUpDeps): Promise<void> {
  const due = await getDueFollowUps(deps.on);
  if (due.length === 0) return;
  for (const reminder of due) {
    const context = await reminderContext(reminder, deps.on);
    const own = new Set(stringList(context.own).map(normalizeEmail));
    const replied = stringList(context.senders).some((sender) => !own.has(normalizeEmail(sender)));
    if (replied) {
      await setFollowUpStatus(reminder.id, 'cancelled', deps.on);
      continue;
    }
    await setFollowUpStatus(reminder.id, 'triggered', deps.on);
    deps.notifyFollowUp(context.subject ?? '', reminder.thread_id, reminder.account_id);
  }
  deps.raiseSyncDone();
}

export function getFollowUpPresets(atMs: number = nowMs()): DateTimePreset[] {
  return [
    { label: 'In 1 day', timestamp: localMoment(atMs, 1, 9) },
    { label: 'In 2 days', timestamp: localMoment(atMs, 2, 9) },
    { label: 'In 3 days', timestamp: localMoment(atMs, 3, 9) },
    { label: 'In 1 week', timestamp: localMoment(atMs, 7, 9) },
  ];
}
