import { describe, expect, it } from 'vitest';
import { formatFullDate, formatMessageDate, isSameDay } from './dates';

// Local times, so the cases hold in any time zone.
const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();

describe('formatMessageDate', () => {
  const now = new Date(at(2025, 1, 8, 9, 30));
  it.each([
    ['earlier today', at(2025, 1, 8, 7, 5), new Date(at(2025, 1, 8, 7, 5)).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' })],
    // Less than 24 hours ago, still yesterday.
    ['yesterday evening', at(2025, 1, 7, 22, 0), 'Yesterday'],
    ['six days ago', at(2025, 1, 2), new Date(at(2025, 1, 2)).toLocaleDateString(undefined, { weekday: 'short' })],
    ['in the future', at(2025, 1, 20), new Date(at(2025, 1, 20)).toLocaleDateString(undefined, { weekday: 'short' })],
    ['last December, in January', at(2024, 12, 20), new Date(at(2024, 12, 20)).toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' })],
  ])('%s', (_name, time, expected) => {
    expect(formatMessageDate(time, now)).toBe(expected);
  });

  it('this year, over a week ago: month and day', () => {
    const later = new Date(at(2025, 6, 1));
    expect(formatMessageDate(at(2025, 3, 4), later)).toBe(new Date(at(2025, 3, 4)).toLocaleDateString(undefined, { month: 'short', day: 'numeric' }));
  });
});

describe('isSameDay and formatFullDate', () => {
  it('compares local calendar days', () => {
    expect(isSameDay(new Date(at(2025, 1, 8, 0, 0)), new Date(at(2025, 1, 8, 23, 59)))).toBe(true);
    expect(isSameDay(new Date(at(2025, 1, 8, 23, 59)), new Date(at(2025, 1, 9, 0, 0)))).toBe(false);
  });
  it('names weekday, month, day, year and time', () => {
    const text = formatFullDate(at(2025, 1, 8, 14, 5));
    expect(text).toMatch(/2025/);
    expect(text).toMatch(/05/);
  });
});
