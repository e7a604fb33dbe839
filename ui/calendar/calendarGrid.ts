// The date arithmetic of the calendar page, all in local time: the shown
// range of each view, its title, the month grid, which events fall on a day
// or in an hour, and the times the create dialog starts from.
export type CalendarView = 'day' | 'week' | 'month';

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
export const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

const atMidnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
export const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n, d.getHours(), d.getMinutes());
const endOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999);
const sundayOf = (d: Date) => addDays(atMidnight(d), -d.getDay());

export function viewRange(view: CalendarView, current: Date): { start: Date; end: Date } {
  if (view === 'day') return { start: atMidnight(current), end: endOfDay(current) };
  if (view === 'week') {
    const start = sundayOf(current);
    return { start, end: endOfDay(addDays(start, 6)) };
  }
  const first = new Date(current.getFullYear(), current.getMonth(), 1);
  const last = new Date(current.getFullYear(), current.getMonth() + 1, 0);
  return { start: sundayOf(first), end: endOfDay(addDays(last, 6 - last.getDay())) };
}

export const toSeconds = (d: Date) => Math.floor(d.getTime() / 1000);

export function formatCalendarTitle(view: CalendarView, current: Date, locale?: string): string {
  if (view === 'month') return `${MONTHS[current.getMonth()]} ${current.getFullYear()}`;
  if (view === 'day') {
    return current.toLocaleDateString(locale, { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
  }
  const sun = sundayOf(current);
  const sat = addDays(sun, 6);
  if (sun.getMonth() === sat.getMonth()) return `${MONTHS[sun.getMonth()]} ${sun.getDate()}-${sat.getDate()}, ${sun.getFullYear()}`;
  const short = (d: Date) => MONTHS[d.getMonth()]!.slice(0, 3);
  return `${short(sun)} ${sun.getDate()} - ${short(sat)} ${sat.getDate()}, ${sat.getFullYear()}`;
}

export function moveDate(view: CalendarView, current: Date, step: 1 | -1): Date {
  if (view === 'day') return addDays(current, step);
  if (view === 'week') return addDays(current, 7 * step);
  // The day is kept where the target month has it, else its last day:
  // 31 January moves to 28 February, not into March.
  const target = new Date(current.getFullYear(), current.getMonth() + step, 1, current.getHours(), current.getMinutes());
  const lastDay = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  target.setDate(Math.min(current.getDate(), lastDay));
  return target;
}

// The date a view switch goes on from. The switch keeps the date, but a
// month view only names its month: the kept day of the month (where month
// steps from the 31st left it) may lie in the last week, even in the next
// month's first days. From a month view the finer view opens on today when
// today is in that month, else on the month's 1st.
export function dateForViewSwitch(from: CalendarView, to: CalendarView, current: Date, today: Date): Date {
  if (from !== 'month' || to === 'month') return current;
  if (today.getFullYear() === current.getFullYear() && today.getMonth() === current.getMonth()) return today;
  return new Date(current.getFullYear(), current.getMonth(), 1, current.getHours(), current.getMinutes());
}

// The month as rows of seven cells, null for the empty ones.
export function monthGrid(current: Date): (Date | null)[][] {
  const first = new Date(current.getFullYear(), current.getMonth(), 1);
  const days = new Date(current.getFullYear(), current.getMonth() + 1, 0).getDate();
  const cells: (Date | null)[] = Array.from({ length: first.getDay() }, () => null);
  for (let d = 1; d <= days; d++) cells.push(new Date(current.getFullYear(), current.getMonth(), d));
  while (cells.length % 7 !== 0) cells.push(null);
  const rows: (Date | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) rows.push(cells.slice(i, i + 7));
  return rows;
}

export interface Timed {
  start_time: number;
  end_time: number;
}

const overlaps = (e: Timed, start: Date, end: Date) => e.start_time < toSeconds(end) && e.end_time > toSeconds(start);

export function eventsOnDay<T extends Timed>(events: readonly T[], day: Date): T[] {
  const start = atMidnight(day);
  return events.filter((e) => overlaps(e, start, addDays(start, 1)));
}

export function eventsInHour<T extends Timed>(events: readonly T[], day: Date, hour: number): T[] {
  const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), hour);
  return events.filter((e) => overlaps(e, start, new Date(start.getTime() + 3_600_000)));
}

// "" for midnight, then 1am..11am, 12pm, 1pm..11pm.
export function hourLabel(hour: number): string {
  if (hour === 0) return '';
  const h = hour % 12 === 0 ? 12 : hour % 12;
  return `${h}${hour < 12 ? 'am' : 'pm'}`;
}

const pad = (n: number) => String(n).padStart(2, '0');

// As a local date-time input reads and writes it: "YYYY-MM-DDTHH:MM".
export function toLocalInput(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function toLocalDate(d: Date): string {
  return toLocalInput(d).slice(0, 10);
}

export function defaultEventStart(now = new Date()): string {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours() + 1);
  return toLocalInput(next);
}

export function defaultEventEnd(now = new Date()): string {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours() + 2);
  return toLocalInput(next);
}

export const isSameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
