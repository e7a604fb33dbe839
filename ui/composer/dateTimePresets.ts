// The presets of the date-and-time picker and the reading of its custom
// date and time. No React, so the job bodies that make presets can use it.

export interface DateTimePreset {
  label: string;
  // Unix seconds.
  timestamp: number;
  // Shown on the right instead of the date.
  detail?: string;
}

// Unix seconds of a local date ("YYYY-MM-DD") and time ("HH:MM"), or null
// when the two do not form a moment (an emptied time, 30 February). A time
// the spring DST change skips comes out an hour later, as the engine's
// local-time arithmetic gives it.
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

// Short weekday, short month and day number in the user's locale.
export function presetDate(timestamp: number, locale?: string): string {
  return new Date(timestamp * 1000).toLocaleDateString(locale, { weekday: 'short', month: 'short', day: 'numeric' });
}

// Local midnight `days` calendar days after `now`, at `hour`:00.
function dayAt(now: Date, days: number, hour: number): number {
  const at = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour, 0, 0, 0);
  return Math.floor(at.getTime() / 1000);
}

// Tomorrow at 09:00 and 13:00, and the next Monday at 09:00 (a week ahead on
// a Monday), from the local time `now`.
export function getScheduleSendPresets(now: Date = new Date(), locale?: string): DateTimePreset[] {
  const mondayAhead = (1 - now.getDay() + 7) % 7 || 7;
  const make = (label: string, days: number, hour: number, clock: string): DateTimePreset => {
    const timestamp = dayAt(now, days, hour);
    return { label, timestamp, detail: `${presetDate(timestamp, locale)} ${clock}` };
  };
  return [
    make('Tomorrow morning', 1, 9, '9:00 AM'),
    make('Tomorrow afternoon', 1, 13, '1:00 PM'),
    make('Monday morning', mondayAhead, 9, '9:00 AM'),
  ];
}
