// The calendar and contacts exports a full backup carries: the account's
// events as one iCalendar text and every contact as vCard 3.0.
import { objectUrlOf } from '../calendar/ical';
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';

export interface CalendarEventRow {
  id: string;
  google_event_id: string | null;
  uid: string | null;
  summary: string | null;
  description: string | null;
  location: string | null;
  start_time: number;
  end_time: number;
  is_all_day: number | null;
  status: string | null;
  organizer_email: string | null;
  ical_data: string | null;
}

export interface ContactRow {
  email: string;
  display_name: string | null;
  notes: string | null;
  avatar_url: string | null;
}

export function escapeText(text: string): string {
  return text
    .replace(/\\/g, '\\\\')
    .replace(/;/g, '\\;')
    .replace(/,/g, '\\,')
    .replace(/\r\n|\n|\r/g, '\\n');
}

// Header values that are not escaped text still must stay on their line.
const oneLine = (text: string) => text.replace(/[\r\n]+/g, ' ');

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

export function utcBasic(date: Date): string {
  return (
    `${date.getUTCFullYear()}${pad(date.getUTCMonth() + 1)}${pad(date.getUTCDate())}` +
    `T${pad(date.getUTCHours())}${pad(date.getUTCMinutes())}${pad(date.getUTCSeconds())}Z`
  );
}

const localDate = (d: Date) => `${pad(d.getFullYear(), 4)}${pad(d.getMonth() + 1)}${pad(d.getDate())}`;
const addDays = (d: Date, days: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + days);

// All-day events are stored at local midnight: their dates are the local
// ones. The end is exclusive and always after the start, whether the store
// holds the next midnight, the last second of the last day, or the start.
export function allDayDates(startSeconds: number, endSeconds: number): [string, string] {
  const start = new Date(startSeconds * 1000);
  const startDay = new Date(start.getFullYear(), start.getMonth(), start.getDate());
  const last = new Date((endSeconds - 1) * 1000);
  let end = addDays(last, 1);
  if (end.getTime() <= startDay.getTime()) end = addDays(startDay, 1);
  return [localDate(startDay), localDate(end)];
}

// A stored calendar object's lines as iCalendar has them: split at CR LF
// (or a bare LF), folded lines joined. A CR inside a line is part of its
// value, never a line break: written as one it would let a stored text
// start properties and components of its own, so it goes out as the
// escaped line break.
export function logicalLines(ical: string): string[] {
  const out: string[] = [];
  for (const line of ical.split(/\r?\n/)) {
    if ((line.startsWith(' ') || line.startsWith('\t')) && out.length) out[out.length - 1] += line.slice(1);
    else out.push(line);
  }
  return out.filter((line) => line !== '').map((line) => line.replace(/\r/g, '\\n'));
}

const encoder = new TextEncoder();

// A line of at most 75 octets, then continuation lines of a space and at
// most 74, cut between characters.
export function foldLine(line: string): string {
  if (encoder.encode(line).length <= 75) return line;
  const parts: string[] = [];
  let part = '';
  let octets = 0;
  for (const ch of line) {
    const size = encoder.encode(ch).length;
    const room = parts.length === 0 ? 75 : 74;
    if (octets + size > room) {
      parts.push(part);
      part = '';
      octets = 0;
    }
    part += ch;
    octets += size;
  }
  parts.push(part);
  return parts.join('\r\n ');
}

// A stored calendar object's components that belong in the one exported
// calendar: its events (with their alarms) and time zones, lines unfolded.
export function calendarComponents(ical: string): { events: string[][]; timezones: Map<string, string[]> } {
  const lines = logicalLines(ical);
  const events: string[][] = [];
  const timezones = new Map<string, string[]>();
  let depth = 0;
  let current: string[] | null = null;
  let kind: 'VEVENT' | 'VTIMEZONE' | null = null;
  for (const line of lines) {
    const upper = line.toUpperCase();
    if (upper.startsWith('BEGIN:')) {
      depth += 1;
      // Depth 2: directly inside the VCALENDAR.
      if (depth === 2 && (upper === 'BEGIN:VEVENT' || upper === 'BEGIN:VTIMEZONE')) {
        kind = upper === 'BEGIN:VEVENT' ? 'VEVENT' : 'VTIMEZONE';
        current = [];
      }
    }
    if (current) current.push(line);
    if (upper.startsWith('END:')) {
      if (depth === 2 && current && kind) {
        if (kind === 'VEVENT') events.push(current);
        else {
          const tzid = current.find((l) => /^TZID[:;]/i.test(l));
          const key = tzid ? tzid.slice(tzid.indexOf(':') + 1).trim() : `#${timezones.size}`;
          if (!timezones.has(key)) timezones.set(key, current);
        }
        current = null;
        kind = null;
      }
      depth -= 1;
    }
  }
  return { events, timezones };
}

export function buildCalendarIcs(events: readonly CalendarEventRow[], now: Date = new Date()): string {
  const stamp = utcBasic(now);
  const head = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Tamsel Dovrell//EN', 'CALSCALE:GREGORIAN', 'METHOD:PUBLISH'];
  const timezones = new Map<string, string[]>();
  const body: string[] = [];
  // Occurrences of one recurring event share one stored object: it is
  // written once. A series of many occurrences may keep the object's text
  // with a few of its rows only; the others are covered by it.
  const seenObjects = new Set<string>();
  const objectOf = (e: CalendarEventRow) => (e.google_event_id ? objectUrlOf(e.google_event_id) : null);
  const withText = new Set(events.filter((e) => e.ical_data?.includes('BEGIN:VEVENT')).map(objectOf).filter((id) => id !== null));
  for (const e of events) {
    const object = objectOf(e);
    if (!e.ical_data?.includes('BEGIN:VEVENT') && object !== null && object !== e.google_event_id && withText.has(object)) continue;
    if (e.ical_data && e.ical_data.includes('BEGIN:VEVENT')) {
      const text = e.ical_data.trim();
      if (seenObjects.has(text) || (object !== null && seenObjects.has(`#${object}`))) continue;
      seenObjects.add(text);
      if (object !== null) seenObjects.add(`#${object}`);
      const parts = calendarComponents(text);
      for (const [tzid, lines] of parts.timezones) if (!timezones.has(tzid)) timezones.set(tzid, lines);
      for (const lines of parts.events) body.push(...lines);
      continue;
    }
    body.push('BEGIN:VEVENT');
    body.push(`UID:${oneLine(e.uid || e.google_event_id || e.id)}`);
    body.push(`DTSTAMP:${stamp}`);
    if (e.is_all_day === 1) {
      const [start, end] = allDayDates(e.start_time, e.end_time);
      body.push(`DTSTART;VALUE=DATE:${start}`, `DTEND;VALUE=DATE:${end}`);
    } else {
      body.push(`DTSTART:${utcBasic(new Date(e.start_time * 1000))}`, `DTEND:${utcBasic(new Date(e.end_time * 1000))}`);
    }
    if (e.summary) body.push(`SUMMARY:${escapeText(e.summary)}`);
    if (e.description) body.push(`DESCRIPTION:${escapeText(e.description)}`);
    if (e.location) body.push(`LOCATION:${escapeText(e.location)}`);
    if (e.status) body.push(`STATUS:${oneLine(e.status).toUpperCase()}`);
    if (e.organizer_email) body.push(`ORGANIZER:mailto:${oneLine(e.organizer_email)}`);
    body.push('END:VEVENT');
  }
  const zones = [...timezones.values()].flat();
  return `${[...head, ...zones, ...body, 'END:VCALENDAR'].map(foldLine).join('\r\n')}\r\n`;
}

export function buildContactsVcf(contacts: readonly ContactRow[]): string {
  const cards = contacts.map((c) => {
    const lines = ['BEGIN:VCARD', 'VERSION:3.0', `FN:${c.display_name ? escapeText(c.display_name) : oneLine(c.email)}`];
    lines.push(`EMAIL;TYPE=INTERNET:${oneLine(c.email)}`);
    if (c.display_name) lines.push(`N:;${escapeText(c.display_name)};;;`);
    if (c.notes) lines.push(`NOTE:${escapeText(c.notes)}`);
    if (c.avatar_url) lines.push(`PHOTO;VALUE=URI:${oneLine(c.avatar_url)}`);
    lines.push('END:VCARD');
    return lines.join('\r\n');
  });
  return `${cards.join('\r\n\r\n')}\r\n`;
}

export async function exportCalendarEvents(
  accountId: string,
  on?: SqlHandle,
): Promise<{ icsContent: string; eventCount: number } | null> {
  const rows = await (await dbOf(on)).select<CalendarEventRow>(
    `SELECT id, google_event_id, uid, summary, description, location, start_time, end_time, is_all_day, status,
       organizer_email, ical_data
     FROM calendar_events WHERE account_id = $1 ORDER BY start_time ASC, id ASC`,
    [accountId],
  );
  if (rows.length === 0) return null;
  return { icsContent: buildCalendarIcs(rows), eventCount: rows.length };
}

export async function exportContacts(on?: SqlHandle): Promise<{ vcfContent: string; contactCount: number } | null> {
  const rows = await (await dbOf(on)).select<ContactRow>(
    'SELECT email, display_name, notes, avatar_url FROM contacts ORDER BY frequency DESC, display_name ASC',
    [],
  );
  if (rows.length === 0) return null;
  return { vcfContent: buildContactsVcf(rows), contactCount: rows.length };
}
