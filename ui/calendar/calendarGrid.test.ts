import { describe, expect, it } from 'vitest';
import {
  dateForViewSwitch,
  defaultEventEnd,
  defaultEventStart,
  eventsInHour,
  eventsOnDay,
  formatCalendarTitle,
  hourLabel,
  monthGrid,
  moveDate,
  viewRange,
  type CalendarView,
} from './calendarGrid';
import { mapGoogleEvent } from './googleCalendarProvider';

const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);
const s = (d: Date) => d.getTime() / 1000;

describe('formatCalendarTitle', () => {
  it.each<[name: string, view: CalendarView, date: Date, title: string]>([
    ['month', 'month', at(2026, 2, 14), 'February 2026'],
    ['a week inside one month', 'week', at(2026, 3, 11), 'March 8-14, 2026'],
    ['a week across the year', 'week', at(2025, 12, 31), 'Dec 28 - Jan 3, 2026'],
    ['day', 'day', at(2026, 3, 5), 'Thursday, March 5, 2026'],
  ])('%s', (_, view, date, title) => {
    expect(formatCalendarTitle(view, date, 'en-US')).toBe(title);
  });
});

describe('month grid and ranges', () => {
  it.each<[name: string, date: Date, rows: number, leading: number]>([
    ['February 2026 starts on a Sunday and fills four rows', at(2026, 2, 10), 4, 0],
    ['March 2026: 31 days from a Sunday', at(2026, 3, 1), 5, 0],
    ['May 2026 starts on a Friday', at(2026, 5, 1), 6, 5],
  ])('%s', (_, date, rows, leading) => {
    const grid = monthGrid(date);
    expect(grid.length).toBe(rows);
    expect(grid[0]!.findIndex((c) => c !== null)).toBe(leading);
    expect(grid.every((r) => r.length === 7)).toBe(true);
  });

  it.each<[view: CalendarView, date: Date, start: Date, end: Date]>([
    ['month', at(2026, 5, 20), at(2026, 4, 26), new Date(2026, 5, 6, 23, 59, 59, 999)],
    ['week', at(2026, 1, 1, 15), at(2025, 12, 28), new Date(2026, 0, 3, 23, 59, 59, 999)],
    ['day', at(2026, 3, 5, 15), at(2026, 3, 5), new Date(2026, 2, 5, 23, 59, 59, 999)],
  ])('%s range', (view, date, start, end) => {
    expect(viewRange(view, date)).toEqual({ start, end });
  });

  it.each<[view: CalendarView, from: Date, step: 1 | -1, to: Date]>([
    ['month', at(2026, 1, 31), 1, at(2026, 2, 28)],
    ['month', at(2026, 1, 15), -1, at(2025, 12, 15)],
    ['week', at(2025, 12, 30), 1, at(2026, 1, 6)],
    ['day', at(2026, 2, 28), 1, at(2026, 3, 1)],
  ])('%s moves %i', (view, from, step, to) => {
    expect(moveDate(view, from, step)).toEqual(to);
  });
});

describe('events by day and hour', () => {
  const ev = (start: Date, end: Date) => ({ start_time: s(start), end_time: s(end) });

  it('a hosted all-day event of 5 March shows on 5 March only', () => {
    const e = mapGoogleEvent({ id: 'x', start: { date: '2026-03-05' }, end: { date: '2026-03-06' } });
    const row = { start_time: e.startTime, end_time: e.endTime };
    expect([4, 5, 6].map((d) => eventsOnDay([row], at(2026, 3, d)).length)).toEqual([0, 1, 0]);
  });

  it('9:30 to 11:15 is in the 9, 10 and 11 o\'clock rows only', () => {
    const e = ev(at(2026, 3, 5, 9, 30), at(2026, 3, 5, 11, 15));
    expect([8, 9, 10, 11, 12].map((h) => eventsInHour([e], at(2026, 3, 5), h).length)).toEqual([0, 1, 1, 1, 0]);
  });

  it('an event ending at midnight is not on the next day', () => {
    expect(eventsOnDay([ev(at(2026, 3, 5, 22), at(2026, 3, 6))], at(2026, 3, 6))).toEqual([]);
  });
});

describe('texts and presets', () => {
  it('hour labels', () => {
    expect([0, 1, 11, 12, 13, 23].map(hourLabel)).toEqual(['', '1am', '11am', '12pm', '1pm', '11pm']);
  });

  it.each<[now: Date, start: string, end: string]>([
    [at(2026, 3, 5, 14, 20), '2026-03-05T15:00', '2026-03-05T16:00'],
    [at(2026, 12, 31, 23, 5), '2027-01-01T00:00', '2027-01-01T01:00'],
  ])('create presets at %s', (now, start, end) => {
    expect([defaultEventStart(now), defaultEventEnd(now)]).toEqual([start, end]);
  });
});

describe('dateForViewSwitch', () => {
  const d = (y: number, m: number, day: number) => new Date(y, m - 1, day);
  it.each([
    // January's month view reached from 31 December: its week is 27 Dec–2 Jan, not 31 Jan–6 Feb.
    ['month to week, today elsewhere: the month\'s 1st', 'month', 'week', d(2027, 1, 31), d(2026, 12, 31), d(2027, 1, 1)],
    ['month to day, today elsewhere', 'month', 'day', d(2027, 3, 31), d(2027, 1, 15), d(2027, 3, 1)],
    ['month to week, today in the month: today', 'month', 'week', d(2027, 1, 31), d(2027, 1, 12), d(2027, 1, 12)],
    ['week to day keeps the date', 'week', 'day', d(2027, 1, 31), d(2026, 12, 31), d(2027, 1, 31)],
    ['day to month keeps the date', 'day', 'month', d(2027, 1, 31), d(2026, 12, 31), d(2027, 1, 31)],
  ] as const)('%s', (_, from, to, current, today, expected) => {
    expect(dateForViewSwitch(from, to, current, today)).toEqual(expected);
  });
});
