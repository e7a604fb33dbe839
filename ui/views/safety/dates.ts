// The dates of the thread list and of an open message, in the user's locale
// and local time.

export function isSameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

const DAY_MS = 86_400_000;

// Each toLocale…String call with options builds a formatter of its own, which
// costs more than the rest of a list row; the list's four kinds are built once.
const formats = {
  time: new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit' }),
  weekday: new Intl.DateTimeFormat(undefined, { weekday: 'short' }),
  monthDay: new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' }),
  full: new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', year: 'numeric' }),
};

export function formatMessageDate(time: number, now: Date = new Date()): string {
  const date = new Date(time);
  if (isSameDay(date, now)) return formats.time.format(date);
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (isSameDay(date, yesterday)) return 'Yesterday';
  // A time in the future gives a negative difference and lands here too.
  if (Math.floor((now.getTime() - time) / DAY_MS) < 7) return formats.weekday.format(date);
  if (date.getFullYear() === now.getFullYear()) return formats.monthDay.format(date);
  return formats.full.format(date);
}

export function formatFullDate(time: number): string {
  return new Date(time).toLocaleString(undefined, {
    weekday: 'short',
    month: 'short',
    day: 'numeric',
    year: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
}
