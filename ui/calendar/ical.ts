// iCalendar for the CalDAV provider: a hand-written writer for new events,
// and reading, expansion and in-place edits through ical.js, which knows
// which component a property belongs to.
import ICAL from 'ical.js';
import type { Attendee, CalendarEventChanges, CalendarEventInput, RemoteCalendarEvent } from './types';

export const PRODID = '-//Orvalix//CalDAV Client//EN';
const HOUR = 3600;

type Component = InstanceType<typeof ICAL.Component>;
type Property = InstanceType<typeof ICAL.Property>;
type Time = InstanceType<typeof ICAL.Time>;

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

export function formatICalDateTime(date: Date): string {
  return date.toISOString().replace(/\.\d{3}/, '').replace(/[-:]/g, '');
}

export function formatICalDate(date: Date): string {
  return `${pad(date.getFullYear(), 4)}${pad(date.getMonth() + 1)}${pad(date.getDate())}`;
}

// Line breaks of every kind become the escaped "\n": a bare CR left in a
// value would end the line for a reader and start a property of its own.
export function escapeICalText(text: string): string {
  return text
    .replace(/\\/g, '\\\\')
    .replace(/;/g, '\\;')
    .replace(/,/g, '\\,')
    .replace(/\r\n|\r|\n/g, '\\n');
}

export function unescapeICalText(text: string): string {
  return text.replace(/\\(\\|n|N|,|;)/g, (_, c: string) => (c === 'n' || c === 'N' ? '\n' : c));
}

export function unfoldICalLines(text: string): string[] {
  return text
    .replace(/\r\n[ \t]/g, '')
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .filter((line) => line !== '');
}

// A plain value as written by this program: "YYYYMMDD" or
// "YYYYMMDDTHHMMSS" with an optional "Z"; without "Z" it is local time.
export function parseICalDate(value: string, isAllDay: boolean): number {
  const n = (from: number, to: number) => Number(value.slice(from, to)) || 0;
  if (isAllDay) return Math.floor(new Date(n(0, 4), n(4, 6) - 1, n(6, 8)).getTime() / 1000);
  const utc = value.endsWith('Z');
  const v = utc ? value.slice(0, -1) : value;
  const parts = [Number(v.slice(0, 4)), Number(v.slice(4, 6)) - 1, Number(v.slice(6, 8)), Number(v.slice(9, 11)) || 0, Number(v.slice(11, 13)) || 0, Number(v.slice(13, 15)) || 0] as const;
  const ms = utc ? Date.UTC(...parts) : new Date(...parts).getTime();
  return Math.floor(ms / 1000);
}

// The moment an input text names: a plain date is local midnight, a date
// and time without a zone is local time.
export function parseEventInputTime(text: string): Date {
  const dateOnly = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const date = dateOnly ? new Date(Number(dateOnly[1]), Number(dateOnly[2]) - 1, Number(dateOnly[3])) : new Date(text);
  if (Number.isNaN(date.getTime())) throw new Error(`Invalid date or time: ${JSON.stringify(text)}`);
  return date;
}

// A bare addr-spec: anything that could end the value or add a parameter
// is refused rather than written.
const ADDRESS = /^[^\s\x00-\x1f\x7f;:,<>"()[\]\\@]+@[^\s\x00-\x1f\x7f;:,<>"()[\]\\@]+$/;

export function checkAttendeeAddress(email: string): string {
  if (!ADDRESS.test(email)) throw new Error(`Invalid attendee address: ${JSON.stringify(email)}`);
  return email;
}

export function buildICalEvent(input: CalendarEventInput, uid?: string): string {
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', `PRODID:${PRODID}`, 'BEGIN:VEVENT'];
  lines.push(`UID:${uid ?? crypto.randomUUID()}`, `DTSTAMP:${formatICalDateTime(new Date())}`);
  if (input.summary) lines.push(`SUMMARY:${escapeICalText(input.summary)}`);
  if (input.startTime && input.endTime) {
    const start = parseEventInputTime(input.startTime);
    const end = parseEventInputTime(input.endTime);
    if (input.isAllDay) lines.push(`DTSTART;VALUE=DATE:${formatICalDate(start)}`, `DTEND;VALUE=DATE:${formatICalDate(end)}`);
    else lines.push(`DTSTART:${formatICalDateTime(start)}`, `DTEND:${formatICalDateTime(end)}`);
  }
  if (input.description) lines.push(`DESCRIPTION:${escapeICalText(input.description)}`);
  if (input.location) lines.push(`LOCATION:${escapeICalText(input.location)}`);
  for (const a of input.attendees ?? []) lines.push(`ATTENDEE;RSVP=TRUE:mailto:${checkAttendeeAddress(a.email)}`);
  lines.push('END:VEVENT', 'END:VCALENDAR');
  return lines.join('\r\n');
}

function parseCalendar(text: string): Component {
  let root: Component;
  try {
    root = new ICAL.Component(ICAL.parse(text));
  } catch (error) {
    throw new Error(`Unreadable iCalendar data: ${error instanceof Error ? error.message : String(error)}`);
  }
  if (root.name !== 'vcalendar') throw new Error('Unreadable iCalendar data: no VCALENDAR');
  return root;
}

// The series itself: the first VEVENT that overrides no occurrence.
function masterEvent(root: Component): Component | null {
  const events = root.getAllSubcomponents('vevent');
  return events.find((e) => !e.hasProperty('recurrence-id')) ?? events[0] ?? null;
}

// Unix seconds of an ICAL time as its property states it: UTC, a zone of
// the object's VTIMEZONE, an IANA zone, or (floating or unknown) local time.
class ZoneResolver {
  private readonly zones = new Map<string, InstanceType<typeof ICAL.Timezone>>();

  constructor(root: Component) {
    for (const vtz of root.getAllSubcomponents('vtimezone')) {
      const tzid = vtz.getFirstPropertyValue('tzid');
      if (typeof tzid === 'string') this.zones.set(tzid, new ICAL.Timezone({ component: vtz, tzid }));
    }
  }

  unix(time: Time, tzid: string | null, utc: boolean): number {
    if (time.isDate) return Math.floor(new Date(time.year, time.month - 1, time.day).getTime() / 1000);
    const wall = [time.year, time.month - 1, time.day, time.hour, time.minute, time.second] as const;
    if (utc) return Math.floor(Date.UTC(...wall) / 1000);
    if (tzid) {
      const zone = this.zones.get(tzid);
      if (zone) {
        const t = new ICAL.Time({ year: time.year, month: time.month, day: time.day, hour: time.hour, minute: time.minute, second: time.second, isDate: false }, zone);
        return t.toUnixTime();
      }
      const iana = ianaUnix(wall, tzid);
      if (iana !== null) return iana;
    }
    return Math.floor(new Date(...wall).getTime() / 1000);
  }
}

function ianaOffsetMs(ms: number, format: Intl.DateTimeFormat): number {
  const parts = Object.fromEntries(format.formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
  const asUtc = Date.UTC(Number(parts.year), Number(parts.month) - 1, Number(parts.day), Number(parts.hour) % 24, Number(parts.minute), Number(parts.second));
  return asUtc - Math.floor(ms / 1000) * 1000;
}

function ianaUnix(wall: readonly [number, number, number, number, number, number], tzid: string): number | null {
  let format: Intl.DateTimeFormat;
  try {
    format = new Intl.DateTimeFormat('en-US', { timeZone: tzid, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' });
  } catch {
    return null;
  }
  const guess = Date.UTC(...wall);
  let ms = guess - ianaOffsetMs(guess, format);
  ms = guess - ianaOffsetMs(ms, format);
  return Math.floor(ms / 1000);
}

interface TimeProp {
  time: Time;
  tzid: string | null;
  utc: boolean;
}

function timeOf(component: Component, name: string): TimeProp | null {
  const prop: Property | null = component.getFirstProperty(name);
  if (!prop) return null;
  const value = prop.getFirstValue();
  if (!(value instanceof ICAL.Time)) return null;
  const tzid = prop.getParameter('tzid');
  const utc = value.zone === ICAL.Timezone.utcTimezone;
  return { time: value, tzid: typeof tzid === 'string' ? tzid : null, utc };
}

function textOf(component: Component, name: string): string | null {
  const value = component.getFirstPropertyValue(name);
  return typeof value === 'string' ? value : null;
}

const afterMailto = (value: string): string | null => {
  const at = value.toLowerCase().indexOf('mailto:');
  return at < 0 ? null : value.slice(at + 'mailto:'.length);
};

function attendeesOf(event: Component): Attendee[] {
  return event.getAllProperties('attendee').flatMap((p) => {
    const value = p.getFirstValue();
    const email = typeof value === 'string' ? afterMailto(value) : null;
    if (email === null) return [];
    const attendee: Attendee = { email };
    const cn = p.getParameter('cn');
    if (typeof cn === 'string' && cn !== '') attendee.displayName = cn.replace(/^"(.*)"$/, '$1');
    const partstat = p.getParameter('partstat');
    if (typeof partstat === 'string' && partstat !== '') attendee.responseStatus = partstat.toLowerCase();
    return [attendee];
  });
}

// Start and end of one VEVENT; an end comes from DTEND, else DURATION,
// else one day for a date and an hour for a date-time.
function spanOf(event: Component, zones: ZoneResolver): { start: number; end: number; isAllDay: boolean } {
  const start = timeOf(event, 'dtstart');
  if (!start) return { start: 0, end: HOUR, isAllDay: false };
  const isAllDay = start.time.isDate;
  const startUnix = zones.unix(start.time, start.tzid, start.utc);
  const end = timeOf(event, 'dtend');
  if (end) return { start: startUnix, end: zones.unix(end.time, end.tzid, end.utc), isAllDay };
  const duration = event.getFirstPropertyValue('duration');
  if (duration instanceof ICAL.Duration) {
    if (isAllDay) {
      const t = start.time.clone();
      t.addDuration(duration);
      return { start: startUnix, end: zones.unix(t, null, false), isAllDay };
    }
    return { start: startUnix, end: startUnix + duration.toSeconds(), isAllDay };
  }
  if (isAllDay) {
    const next = new Date(start.time.year, start.time.month - 1, start.time.day + 1);
    return { start: startUnix, end: Math.floor(next.getTime() / 1000), isAllDay };
  }
  return { start: startUnix, end: startUnix + HOUR, isAllDay };
}

function eventRecord(event: Component, zones: ZoneResolver, text: string, remoteId: string | undefined): RemoteCalendarEvent {
  const uid = textOf(event, 'uid');
  const organizer = textOf(event, 'organizer');
  const attendees = attendeesOf(event);
  const status = textOf(event, 'status');
  return {
    remoteEventId: remoteId ?? uid ?? crypto.randomUUID(),
    uid,
    etag: null,
    summary: textOf(event, 'summary'),
    description: textOf(event, 'description'),
    location: textOf(event, 'location'),
    ...(({ start, end, isAllDay }) => ({ startTime: start, endTime: end, isAllDay }))(spanOf(event, zones)),
    status: status ? status.toLowerCase() : 'confirmed',
    organizerEmail: organizer ? afterMailto(organizer) : null,
    attendeesJson: attendees.length > 0 ? JSON.stringify(attendees) : null,
    htmlLink: null,
    icalData: text,
  };
}

export function parseICalEvent(text: string, remoteId?: string): RemoteCalendarEvent {
  const root = parseCalendar(text);
  const event = masterEvent(root);
  if (!event) throw new Error('Unreadable iCalendar data: no VEVENT');
  return eventRecord(event, new ZoneResolver(root), text, remoteId);
}

// The occurrence key of a RECURRENCE-ID: UTC basic form, a plain date for
// all-day series.
function occurrenceKey(time: Time, tzid: string | null, utc: boolean, zones: ZoneResolver): string {
  if (time.isDate) return `${pad(time.year, 4)}${pad(time.month)}${pad(time.day)}`;
  return formatICalDateTime(new Date(zones.unix(time, tzid, utc) * 1000));
}

const MAX_OCCURRENCES = 10_000;

// The events of an object that overlap [rangeStart, rangeEnd): one for a
// single event, one per occurrence of a series (overrides applied,
// EXDATEs left out), each keyed by the object URL and its RECURRENCE-ID.
export function expandICalObject(text: string, objectUrl: string, rangeStart: number, rangeEnd: number): RemoteCalendarEvent[] {
  const root = parseCalendar(text);
  const zones = new ZoneResolver(root);
  const master = masterEvent(root);
  if (!master) return [];
  const overlaps = (e: RemoteCalendarEvent) => e.endTime > rangeStart && e.startTime < rangeEnd || (e.startTime === e.endTime && e.startTime >= rangeStart && e.startTime < rangeEnd);
  const isSeries = master.hasProperty('rrule') || master.hasProperty('rdate');
  if (!isSeries || master.hasProperty('recurrence-id')) {
    const single = eventRecord(master, zones, text, objectUrl);
    return overlaps(single) ? [single] : [];
  }
  const start = timeOf(master, 'dtstart');
  if (!start) return [];
  const base = eventRecord(master, zones, text, objectUrl);
  const length = base.endTime - base.startTime;
  const overrides = new Map<string, Component>();
  for (const e of root.getAllSubcomponents('vevent')) {
    const rid = timeOf(e, 'recurrence-id');
    if (e !== master && rid) overrides.set(occurrenceKey(rid.time, rid.tzid ?? start.tzid, rid.utc, zones), e);
  }
  const series = new ICAL.Event(master);
  const iterator = series.iterator();
  const out: RemoteCalendarEvent[] = [];
  const seen = new Set<string>();
  for (let i = 0, next = iterator.next(); next && i < MAX_OCCURRENCES; i++, next = iterator.next()) {
    const key = occurrenceKey(next, start.tzid, start.utc, zones);
    const occurrenceStart = zones.unix(next, start.tzid, start.utc);
    const override = overrides.get(key);
    seen.add(key);
    const remoteId = `${objectUrl}#${key}`;
    const event = override
      ? eventRecord(override, zones, text, remoteId)
      : { ...base, remoteEventId: remoteId, startTime: occurrenceStart, endTime: occurrenceStart + length };
    if (overlaps(event)) out.push(event);
    if (occurrenceStart >= rangeEnd && (!override || event.startTime >= rangeEnd)) break;
  }
  // An override may move an occurrence into the range from outside the
  // part of the series walked above.
  for (const [key, e] of overrides) {
    if (seen.has(key)) continue;
    const event = eventRecord(e, zones, text, `${objectUrl}#${key}`);
    if (overlaps(event)) out.push(event);
  }
  return out.sort((a, b) => a.startTime - b.startTime);
}

function setText(event: Component, name: string, value: string | undefined): void {
  if (value === undefined) return;
  if (value === '') event.removeAllProperties(name);
  // The library escapes LF but writes a bare CR as it is.
  else event.updatePropertyWithValue(name, value.replace(/\r\n?/g, '\n'));
}

function setTime(event: Component, name: string, date: Date, isAllDay: boolean): void {
  event.removeAllProperties(name);
  const time = isAllDay
    ? ICAL.Time.fromData({ year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate(), isDate: true })
    : ICAL.Time.fromJSDate(date, true);
  event.addPropertyWithValue(name, time);
}

// Applies the changes to the stored object itself: only the texts and times
// that change are touched, DTSTAMP is renewed and SEQUENCE raised; every
// other property and component (attendees, recurrence, alarms, zones,
// overrides) stays as the server had it.
export function editICalObject(text: string, changes: CalendarEventChanges): string {
  const root = parseCalendar(text);
  const event = masterEvent(root);
  if (!event) throw new Error('Unreadable iCalendar data: no VEVENT');
  const current = eventRecord(event, new ZoneResolver(root), text, undefined);
  setText(event, 'summary', changes.summary);
  setText(event, 'description', changes.description);
  setText(event, 'location', changes.location);
  const isAllDay = changes.isAllDay ?? current.isAllDay;
  const start = changes.startTime !== undefined ? parseEventInputTime(changes.startTime) : null;
  const end = changes.endTime !== undefined ? parseEventInputTime(changes.endTime) : null;
  const startChanged = (start !== null && Math.floor(start.getTime() / 1000) !== current.startTime) || isAllDay !== current.isAllDay;
  const endChanged = (end !== null && Math.floor(end.getTime() / 1000) !== current.endTime) || isAllDay !== current.isAllDay;
  if (startChanged) setTime(event, 'dtstart', start ?? new Date(current.startTime * 1000), isAllDay);
  if (endChanged || (startChanged && event.hasProperty('duration'))) {
    event.removeAllProperties('duration');
    setTime(event, 'dtend', end ?? new Date((current.endTime + (start ? Math.floor(start.getTime() / 1000) - current.startTime : 0)) * 1000), isAllDay);
  }
  if (changes.attendees !== undefined) {
    const wanted = new Set(changes.attendees.map((a) => checkAttendeeAddress(a.email).toLowerCase()));
    const kept = new Set<string>();
    for (const p of event.getAllProperties('attendee')) {
      const value = p.getFirstValue();
      const email = typeof value === 'string' ? afterMailto(value)?.toLowerCase() : null;
      if (email && wanted.has(email)) kept.add(email);
      else event.removeProperty(p);
    }
    for (const a of changes.attendees) {
      if (kept.has(a.email.toLowerCase())) continue;
      const p = new ICAL.Property('attendee');
      p.setParameter('rsvp', 'TRUE');
      p.setValue(`mailto:${a.email}`);
      event.addProperty(p);
    }
  }
  event.updatePropertyWithValue('dtstamp', ICAL.Time.fromJSDate(new Date(), true));
  const sequence = event.getFirstPropertyValue('sequence');
  event.updatePropertyWithValue('sequence', (typeof sequence === 'number' ? sequence : 0) + 1);
  return root.toString();
}

// Whether an event id names one occurrence of a series ("URL#KEY").
export function objectUrlOf(eventRemoteId: string): string {
  const hash = eventRemoteId.indexOf('#');
  return hash < 0 ? eventRemoteId : eventRemoteId.slice(0, hash);
}
