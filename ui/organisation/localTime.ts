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

// Days from `weekday` to the next `target` weekday (0 = Sunday), a whole
// week when they are the same day.
export function daysUntilWeekday(weekday: number, target: number): number {
  const days = (target - weekday + 7) % 7;
  return days === 0 ? 7 : days;
}
