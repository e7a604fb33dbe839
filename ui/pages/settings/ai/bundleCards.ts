// The bundle editor's cards: one per category, from the stored rules, and
// back into the arguments of a rule write.
import { parseDeliverySchedule, type BundleRuleRow, type DeliverySchedule } from '../../../organisation/bundles';

export const BUNDLE_CARD_CATEGORIES = ['Newsletters', 'Promotions', 'Social', 'Updates'] as const;
export const WEEKDAY_LABELS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;

export interface BundleCard {
  bundled: boolean;
  delivery: boolean;
  days: number[];
  hour: number;
  minute: number;
}

export function defaultBundleCard(): BundleCard {
  return { bundled: false, delivery: false, days: [6], hour: 9, minute: 0 };
}

// A rule whose schedule is missing or unreadable keeps its flags and takes
// the default time.
export function cardFromRule(row: BundleRuleRow): BundleCard {
  const schedule = parseDeliverySchedule(row.delivery_schedule) ?? { days: [6], hour: 9, minute: 0 };
  return {
    bundled: row.is_bundled === 1,
    delivery: row.delivery_enabled === 1,
    days: [...schedule.days],
    hour: schedule.hour,
    minute: schedule.minute,
  };
}

export function cardsFromRules(rows: readonly BundleRuleRow[]): Record<string, BundleCard> {
  const cards: Record<string, BundleCard> = {};
  for (const row of rows) cards[row.category] = cardFromRule(row);
  return cards;
}

export function toggleDay(days: readonly number[], day: number): number[] {
  return days.includes(day) ? days.filter((d) => d !== day) : [...days, day].sort((a, b) => a - b);
}

function part(text: string | undefined, missing: number, max: number): number {
  if (text === undefined) return missing;
  const value = Number(text);
  // A value out of range would be written as a schedule that every reader
  // then refuses; it is held to the nearest valid one.
  if (!Number.isFinite(value)) return 0;
  return Math.min(max, Math.max(0, Math.trunc(value)));
}

// "HH:MM" from the time field; an emptied field gives 0:00.
export function parseTimeField(text: string): { hour: number; minute: number } {
  const [h, m] = text.split(':');
  return { hour: part(h, 9, 23), minute: part(m, 0, 59) };
}

export function timeFieldValue(card: BundleCard): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(card.hour)}:${two(card.minute)}`;
}

// The schedule goes with the rule only while delivery is on.
export function ruleWrite(card: BundleCard): { bundled: boolean; delivery: boolean; schedule: DeliverySchedule | null } {
  return {
    bundled: card.bundled,
    delivery: card.delivery,
    schedule: card.delivery ? { days: [...card.days], hour: card.hour, minute: card.minute } : null,
  };
}
