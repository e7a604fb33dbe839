// Newsletter bundles (bundle_rules, bundled_threads): the rules, holding
// threads until the next scheduled delivery, the delivery time and window,
// the "Bundle" job's body and the bundle rows' summaries.
import { nowMs, nowSeconds } from '../providers/clock';
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { localMoment } from './localTime';

export interface DeliverySchedule {
  days: number[];
  hour: number;
  minute: number;
}

export interface BundleRuleRow {
  id: string;
  account_id: string;
  category: string;
  is_bundled: number;
  delivery_enabled: number;
  delivery_schedule: string | null;
  last_delivered_at: number | null;
  created_at: number;
}

export interface BundleSummary {
  count: number;
  latestSubject: string | null;
  latestSender: string | null;
}

// A schedule from stored JSON, or null when it is not one.
export function parseDeliverySchedule(value: unknown): DeliverySchedule | null {
  let parsed: unknown = value;
  if (typeof value === 'string') {
    try {
      parsed = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (typeof parsed !== 'object' || parsed === null) return null;
  const { days, hour, minute } = parsed as Record<string, unknown>;
  const whole = (v: unknown, max: number): v is number => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= max;
  if (!Array.isArray(days) || !days.every((d) => whole(d, 6)) || !whole(hour, 23) || !whole(minute, 59)) return null;
  return { days: days as number[], hour, minute };
}

export async function getBundleRules(accountId: string, on?: SqlHandle): Promise<BundleRuleRow[]> {
  return (await dbOf(on)).select<BundleRuleRow>('SELECT * FROM bundle_rules WHERE account_id = $1 ORDER BY created_at, rowid', [
    accountId,
  ]);
}

export async function getBundleRule(accountId: string, category: string, on?: SqlHandle): Promise<BundleRuleRow | null> {
  const rows = await (await dbOf(on)).select<BundleRuleRow>(
    'SELECT * FROM bundle_rules WHERE account_id = $1 AND category = $2',
    [accountId, category],
  );
  return rows[0] ?? null;
}

export async function setBundleRule(
  accountId: string,
  category: string,
  isBundled: boolean,
  deliveryEnabled: boolean,
  schedule: DeliverySchedule | null,
  on?: SqlHandle,
): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO bundle_rules (id, account_id, category, is_bundled, delivery_enabled, delivery_schedule) VALUES ($1, $2, $3, $4, $5, $6)
     ON CONFLICT (account_id, category) DO UPDATE SET is_bundled = excluded.is_bundled,
       delivery_enabled = excluded.delivery_enabled, delivery_schedule = excluded.delivery_schedule`,
    [crypto.randomUUID(), accountId, category, isBundled ? 1 : 0, deliveryEnabled ? 1 : 0, schedule ? JSON.stringify(schedule) : null],
  );
}

export async function holdThread(
  accountId: string,
  threadId: string,
  category: string,
  heldUntil: number,
  on?: SqlHandle,
): Promise<void> {
  if (!Number.isFinite(heldUntil)) throw new Error(`holdThread: bad time ${heldUntil}`);
  await (await dbOf(on)).execute(
    `INSERT INTO bundled_threads (account_id, thread_id, category, held_until) VALUES ($1, $2, $3, $4)
     ON CONFLICT (account_id, thread_id) DO UPDATE SET category = excluded.category, held_until = excluded.held_until`,
    [accountId, threadId, category, Math.floor(heldUntil)],
  );
}

export async function isThreadHeld(accountId: string, threadId: string, on?: SqlHandle): Promise<boolean> {
  const rows = await (await dbOf(on)).select<{ count: number }>(
    'SELECT COUNT(*) AS count FROM bundled_threads WHERE account_id = $1 AND thread_id = $2 AND held_until > $3',
    [accountId, threadId, nowSeconds()],
  );
  return rows[0].count > 0;
}

export async function getHeldThreadIds(accountId: string, on?: SqlHandle): Promise<Set<string>> {
  const rows = await (await dbOf(on)).select<{ thread_id: string }>(
    'SELECT thread_id FROM bundled_threads WHERE account_id = $1 AND held_until > $2',
    [accountId, nowSeconds()],
  );
  return new Set(rows.map((r) => r.thread_id));
}

export async function releaseHeldThreads(accountId: string, category: string, on?: SqlHandle): Promise<number> {
  const result = await (await dbOf(on)).execute(
    'DELETE FROM bundled_threads WHERE account_id = $1 AND category = $2 AND held_until IS NOT NULL',
    [accountId, category],
  );
  return result.rowsAffected;
}

export async function updateLastDelivered(accountId: string, category: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE bundle_rules SET last_delivered_at = $3 WHERE account_id = $1 AND category = $2', [
    accountId,
    category,
    nowSeconds(),
  ]);
}

export async function getBundleSummaries(
  accountId: string,
  categories: readonly string[],
  on?: SqlHandle,
): Promise<Map<string, BundleSummary>> {
  const out = new Map<string, BundleSummary>();
  if (categories.length === 0) return out;
  for (const c of categories) out.set(c, { count: 0, latestSubject: null, latestSender: null });
  const list = categories.map((_, k) => `$${k + 2}`).join(', ');
  const rows = await (await dbOf(on)).select<{ category: string; count: number; subject: string | null; sender: string | null }>(
    `WITH inbox AS (
       SELECT tc.category, t.id, t.subject, t.last_message_at FROM thread_categories tc
       JOIN threads t ON t.account_id = tc.account_id AND t.id = tc.thread_id
       WHERE tc.account_id = $1 AND tc.category IN (${list})
         AND EXISTS (SELECT 1 FROM thread_labels tl WHERE tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX')),
     newest AS (SELECT category, id, subject, MAX(last_message_at) FROM inbox GROUP BY category)
     SELECT c.category, c.count, n.subject,
       (SELECT m.from_name FROM messages m WHERE m.account_id = $1 AND m.thread_id = n.id ORDER BY m.date DESC LIMIT 1) AS sender
     FROM (SELECT category, COUNT(DISTINCT id) AS count FROM inbox GROUP BY category) c JOIN newest n ON n.category = c.category`,
    [accountId, ...categories],
  );
  for (const r of rows) out.set(r.category, { count: r.count, latestSubject: r.subject, latestSender: r.sender });
  return out;
}

export async function getBundleSummary(accountId: string, category: string, on?: SqlHandle): Promise<BundleSummary> {
  return (await getBundleSummaries(accountId, [category], on)).get(category)!;
}

// Today counts only while its minute is still ahead.
export function getNextDeliveryTime(schedule: DeliverySchedule, atMs: number = nowMs()): number {
  const now = new Date(atMs);
  const weekday = now.getDay();
  const minutes = now.getHours() * 60 + now.getMinutes();
  const target = schedule.hour * 60 + schedule.minute;
  for (let k = 0; k < 7; k++) {
    if (!schedule.days.includes((weekday + k) % 7)) continue;
    if (k === 0 && minutes >= target) continue;
    return localMoment(atMs, k, schedule.hour, schedule.minute);
  }
  return localMoment(atMs, 7, schedule.hour, schedule.minute);
}

// Two minutes from the scheduled one, never into the next hour.
export function isInDeliveryWindow(schedule: DeliverySchedule, atMs: number = nowMs()): boolean {
  const now = new Date(atMs);
  return (
    schedule.days.includes(now.getDay()) &&
    now.getHours() === schedule.hour &&
    now.getMinutes() >= schedule.minute &&
    now.getMinutes() < schedule.minute + 2
  );
}

export const REDELIVERY_GUARD_S = 120;

export interface DeliverDeps {
  raiseSyncDone(): void;
  on?: SqlHandle;
}

const raiseSyncDone = () => {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('tamsel-sync-done'));
};

async function activeAccountIds(on?: SqlHandle): Promise<string[]> {
  const rows = await (await dbOf(on)).select<{ id: string }>('SELECT id FROM accounts WHERE is_active = 1 ORDER BY created_at, rowid', []);
  return rows.map((r) => r.id);
}

// The "Bundle" job's body: in the delivery window of a rule of an active
// account, releases that category's held threads; one event per category
// that released something. The guard keeps the window's second run from
// releasing again.
export async function deliverBundles(deps: DeliverDeps = { raiseSyncDone }): Promise<void> {
  for (const accountId of await activeAccountIds(deps.on)) {
    const account = { id: accountId };
    for (const rule of await getBundleRules(account.id, deps.on)) {
      if (rule.delivery_enabled !== 1 || !rule.delivery_schedule) continue;
      const schedule = parseDeliverySchedule(rule.delivery_schedule);
      if (!schedule || !isInDeliveryWindow(schedule)) continue;
      if (rule.last_delivered_at !== null && nowSeconds() - rule.last_delivered_at < REDELIVERY_GUARD_S) continue;
      const released = await releaseHeldThreads(account.id, rule.category, deps.on);
      if (released === 0) continue;
      await updateLastDelivered(account.id, rule.category, deps.on);
      deps.raiseSyncDone();
    }
  }
}
