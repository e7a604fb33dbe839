// Local wall-clock moments by calendar arithmetic: a day ahead is the next
// calendar date at the same local hour, so a DST change in between never
// shifts 09:00 to 08:00 or 10:00 the way adding 86 400 s would.

// Unix seconds of `hour`:`minute`:00 local time, `daysAhead` calendar days
// after the local date of `fromMs`.
export function localMoment(fromMs: number, daysAhead: number, hour: number, minute = 0): number {
  const from = new Date(fromMs);
  const at = new Date(from.getFullYear(), from.getMonth(), from.getDate() + daysAhead, hour, minute, 0, 0);
  return Math.floor(at.getTime() / 1000);
}

// Unix seconds of a local date ("YYYY-MM-DD") and time ("HH:MM"), or null
// when the two do not form a moment.
export function localDateTime(date: string, time: string): number | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const t = /^(\d{1,2}):(\d{2})$/.exec(time);
  if (!d || !t) return null;
  const [year, month, day, hour, minute] = [+d[1], +d[2], +d[3], +t[1], +t[2]];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return null;
  const at = new Date(year, month - 1, day, hour, minute, 0, 0);
  if (at.getDate() !== day) return null;
  return Math.floor(at.getTime() / 1000);
}

// Days from `weekday` to the next `target` weekday (0 = Sunday), a whole
// week when they are the same day.
export function daysUntilWeekday(weekday: number, target: number): number {
  const days = (target - weekday + 7) % 7;
  return days === 0 ? 7 : days;
}
