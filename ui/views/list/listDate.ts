// The row's date: the time today, "Yesterday", the weekday this week, the
// month and day this year, else with the year.
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const DAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

export function formatListDate(ms: number, now: Date = new Date()): string {
  const date = new Date(ms);
  const startOfToday = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const day = 86_400_000;
  if (ms >= startOfToday) return date.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
  if (ms >= startOfToday - day) return 'Yesterday';
  if (ms >= startOfToday - 6 * day) return DAYS[date.getDay()];
  if (date.getFullYear() === now.getFullYear()) return `${MONTHS[date.getMonth()]} ${date.getDate()}`;
  return `${MONTHS[date.getMonth()]} ${date.getDate()}, ${date.getFullYear()}`;
}
