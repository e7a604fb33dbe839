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

// What the calendar shows of a server's texts: a title on a chip or a
// dialog's heading, a description read in the detail dialog. A longer text
// is cut there, so one hostile object cannot fill the store or the page.
export const SUMMARY_LIMIT = 1_000;
export const DESCRIPTION_LIMIT = 10_000;

const cut = (value: string | null, limit: number) => (value !== null && value.length > limit ? value.slice(0, limit) : value);

function eventRecord(event: Component, zones: ZoneResolver, text: string | null, remoteId: string | undefined): RemoteCalendarEvent {
  const uid = textOf(event, 'uid');
  const organizer = textOf(event, 'organizer');
  const attendees = attendeesOf(event);
  const status = textOf(event, 'status');
  return {
    remoteEventId: remoteId ?? uid ?? crypto.randomUUID(),
    uid,
    etag: null,
    summary: cut(textOf(event, 'summary'), SUMMARY_LIMIT),
    description: cut(textOf(event, 'description'), DESCRIPTION_LIMIT),
    location: cut(textOf(event, 'location'), SUMMARY_LIMIT),
    ...(({ start, end, isAllDay }) => ({ startTime: start, endTime: end, isAllDay }))(spanOf(event, zones)),
    status: status ? status.toLowerCase() : 'confirmed',
    organizerEmail: organizer ? afterMailto(organizer) : null,
    attendeesJson: attendees.length > 0 ? JSON.stringify(attendees) : null,
    htmlLink: null,
    icalData: text,
  };
}

// The whole object text is kept with its rows for the backup's export; an
// object larger than this is not (the export then writes the rows' fields).
export const OBJECT_TEXT_LIMIT = 1024 * 1024;
// The object text that all rows of one listing of an object may carry
// together: past it only the listing's first row carries it.
export const OBJECT_TEXT_BUDGET = 4 * 1024 * 1024;
// The occurrences of one object that one listing yields: more than any
// view can show of one series in a month, a week or a day.
export const MAX_WINDOW_OCCURRENCES = 1_000;

const keptText = (text: string) => (text.length > OBJECT_TEXT_LIMIT ? null : text);

export function parseICalEvent(text: string, remoteId?: string): RemoteCalendarEvent {
  const root = parseCalendar(text);
  const event = masterEvent(root);
  if (!event) throw new Error('Unreadable iCalendar data: no VEVENT');
  return eventRecord(event, new ZoneResolver(root), keptText(text), remoteId);
}

// The occurrence key of a RECURRENCE-ID: UTC basic form, a plain date for
// all-day series.
function occurrenceKey(time: Time, tzid: string | null, utc: boolean, zones: ZoneResolver): string {
  if (time.isDate) return `${pad(time.year, 4)}${pad(time.month)}${pad(time.day)}`;
  return formatICalDateTime(new Date(zones.unix(time, tzid, utc) * 1000));
}

const MAX_OCCURRENCES = 10_000;

// The whole days an all-day event spans: from its DTEND or DURATION, one
// when it has neither.
function spanDays(event: Component): number {
  const start = timeOf(event, 'dtstart');
  const end = timeOf(event, 'dtend');
  if (start && end && end.time.isDate) return Math.max(0, Math.round(end.time.subtractDate(start.time).toSeconds() / 86_400));
  const duration = event.getFirstPropertyValue('duration');
  if (duration instanceof ICAL.Duration) return Math.max(0, Math.round(duration.toSeconds() / 86_400));
  return 1;
}

// An occurrence's end: an all-day one ends at local midnight after its
// days (a day across a clock change is 23 or 25 hours), a timed one after
// the series' length.
function occurrenceEnd(occurrence: Time, startUnix: number, length: number, days: number, zones: ZoneResolver): number {
  if (!occurrence.isDate) return startUnix + length;
  const end = occurrence.clone();
  end.adjust(days, 0, 0, 0);
  return zones.unix(end, null, false);
}

// The events of an object that overlap [rangeStart, rangeEnd): one for a
// single event, one per occurrence of a series (overrides applied,
// EXDATEs left out), each keyed by the object URL and its RECURRENCE-ID.
// At most MAX_WINDOW_OCCURRENCES of them, and the object text goes with
// them only within OBJECT_TEXT_BUDGET: a series of many occurrences with a
// large text stays a bounded number of bytes.
export function expandICalObject(text: string, objectUrl: string, rangeStart: number, rangeEnd: number): RemoteCalendarEvent[] {
  const root = parseCalendar(text);
  const zones = new ZoneResolver(root);
  const master = masterEvent(root);
  if (!master) return [];
  const kept = keptText(text);
  const overlaps = (e: RemoteCalendarEvent) => e.endTime > rangeStart && e.startTime < rangeEnd || (e.startTime === e.endTime && e.startTime >= rangeStart && e.startTime < rangeEnd);
  const isSeries = master.hasProperty('rrule') || master.hasProperty('rdate');
  if (!isSeries || master.hasProperty('recurrence-id')) {
    const single = eventRecord(master, zones, kept, objectUrl);
    return overlaps(single) ? [single] : [];
  }
  const start = timeOf(master, 'dtstart');
  if (!start) return [];
  const base = eventRecord(master, zones, kept, objectUrl);
  const length = base.endTime - base.startTime;
  const days = start.time.isDate ? spanDays(master) : 0;
  const overrides = new Map<string, Component>();
  for (const e of root.getAllSubcomponents('vevent')) {
    const rid = timeOf(e, 'recurrence-id');
    if (e !== master && rid) overrides.set(occurrenceKey(rid.time, rid.tzid ?? start.tzid, rid.utc, zones), e);
  }
  const series = new ICAL.Event(master);
  const iterator = series.iterator();
  const out: RemoteCalendarEvent[] = [];
  const seen = new Set<string>();
  for (let i = 0, next = iterator.next(); next && i < MAX_OCCURRENCES && out.length < MAX_WINDOW_OCCURRENCES; i++, next = iterator.next()) {
    const key = occurrenceKey(next, start.tzid, start.utc, zones);
    const occurrenceStart = zones.unix(next, start.tzid, start.utc);
    const override = overrides.get(key);
    seen.add(key);
    const remoteId = `${objectUrl}#${key}`;
    const event = override
      ? eventRecord(override, zones, kept, remoteId)
      : { ...base, remoteEventId: remoteId, startTime: occurrenceStart, endTime: occurrenceEnd(next, occurrenceStart, length, days, zones) };
    if (overlaps(event)) out.push(event);
    if (occurrenceStart >= rangeEnd && (!override || event.startTime >= rangeEnd)) break;
  }
  // An override may move an occurrence into the range from outside the
  // part of the series walked above.
  for (const [key, e] of overrides) {
    if (seen.has(key) || out.length >= MAX_WINDOW_OCCURRENCES) continue;
    const event = eventRecord(e, zones, kept, `${objectUrl}#${key}`);
    if (overlaps(event)) out.push(event);
  }
  out.sort((a, b) => a.startTime - b.startTime);
  const carried = kept === null ? 0 : Math.max(1, Math.floor(OBJECT_TEXT_BUDGET / kept.length));
  return carried >= out.length ? out : out.map((e, i) => (i < carried ? e : { ...e, icalData: null }));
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

// The span of the occurrence an event id names ("URL#KEY"), as the listing
// showed it; the series' own span for an id without a key or a key the
// series does not hold.
function referenceSpan(root: Component, master: Component, zones: ZoneResolver, key: string | null): { start: number; end: number; isAllDay: boolean } {
  const own = spanOf(master, zones);
  const start = timeOf(master, 'dtstart');
  if (key === null || !start) return own;
  for (const e of root.getAllSubcomponents('vevent')) {
    const rid = timeOf(e, 'recurrence-id');
    if (e !== master && rid && occurrenceKey(rid.time, rid.tzid ?? start.tzid, rid.utc, zones) === key) return spanOf(e, zones);
  }
  const date = /^(\d{4})(\d{2})(\d{2})$/.exec(key);
  if (date && own.isAllDay) {
    const day = ICAL.Time.fromData({ year: Number(date[1]), month: Number(date[2]), day: Number(date[3]), isDate: true });
    const at = zones.unix(day, null, false);
    return { start: at, end: occurrenceEnd(day, at, 0, spanDays(master), zones), isAllDay: true };
  }
  const utc = /^(\d{8}T\d{6})Z$/.exec(key);
  if (utc && !own.isAllDay) {
    const at = parseICalDate(key, false);
    return { start: at, end: at + own.end - own.start, isAllDay: false };
  }
  return own;
}

// A move: whole days for dates, seconds for date-times.
interface Shift {
  days: number;
  seconds: number;
}

const NO_SHIFT: Shift = { days: 0, seconds: 0 };
const isShift = (s: Shift) => s.days !== 0 || s.seconds !== 0;

function shiftBetween(from: number, to: Date, isAllDay: boolean): Shift {
  if (!isAllDay) return { days: 0, seconds: Math.floor(to.getTime() / 1000) - from };
  const was = new Date(from * 1000);
  const days = Math.round((Date.UTC(to.getFullYear(), to.getMonth(), to.getDate()) - Date.UTC(was.getFullYear(), was.getMonth(), was.getDate())) / 86_400_000);
  return { days, seconds: days * 86_400 };
}

// Moves a time as written: a date by days, a date-time by seconds of its
// own clock (UTC, its zone, or floating), so a weekly 09:00 stays a weekly
// 09:00 of one hour later.
function shifted(time: Time, by: Shift): Time {
  const t = time.clone();
  if (t.isDate) t.adjust(by.days, 0, 0, 0);
  else t.adjust(0, 0, 0, by.seconds);
  return t;
}

function shiftProperties(component: Component, name: string, by: Shift): void {
  for (const p of component.getAllProperties(name)) {
    const values = p.getValues();
    if (!values.every((v) => v instanceof ICAL.Time)) continue;
    const moved = values.map((v) => shifted(v as Time, by));
    if (moved.length === 1) p.setValue(moved[0]!);
    else p.setValues(moved);
  }
}

// The series moves as a whole: its start, its end, the rule's UNTIL, its
// extra and excluded dates, and each override with the occurrence it
// names, so the same occurrences exist afterwards, each moved alike.
function moveSeries(root: Component, master: Component, start: Shift, end: Shift): void {
  if (isShift(start)) {
    shiftProperties(master, 'dtstart', start);
    shiftProperties(master, 'rdate', start);
    shiftProperties(master, 'exdate', start);
    for (const p of master.getAllProperties('rrule')) {
      const rule = p.getFirstValue();
      if (rule instanceof ICAL.Recur && rule.until) {
        rule.until = shifted(rule.until, start);
        p.setValue(rule);
      }
    }
    for (const e of root.getAllSubcomponents('vevent')) {
      if (e === master || !e.hasProperty('recurrence-id')) continue;
      shiftProperties(e, 'recurrence-id', start);
      shiftProperties(e, 'dtstart', start);
      shiftProperties(e, 'dtend', end);
    }
  }
  if (master.hasProperty('dtend')) shiftProperties(master, 'dtend', end);
  else if (start.seconds !== end.seconds) {
    const duration = master.getFirstPropertyValue('duration');
    const was = duration instanceof ICAL.Duration ? duration.toSeconds() : timeOf(master, 'dtstart')?.time.isDate ? 86_400 : HOUR;
    master.removeAllProperties('duration');
    master.addPropertyWithValue('duration', ICAL.Duration.fromSeconds(Math.max(0, was + end.seconds - start.seconds)));
  }
}

// Applies the changes to the stored object itself: only the texts and times
// that change are touched, DTSTAMP is renewed and SEQUENCE raised; every
// other property and component (attendees, recurrence, alarms, zones,
// overrides) stays as the server had it. The times are those of the
// occurrence the event id names: a time equal to it is no change, another
// moves the whole series by the difference.
export function editICalObject(text: string, changes: CalendarEventChanges, eventRemoteId?: string): string {
  const root = parseCalendar(text);
  const event = masterEvent(root);
  if (!event) throw new Error('Unreadable iCalendar data: no VEVENT');
  const zones = new ZoneResolver(root);
  const hash = eventRemoteId?.indexOf('#') ?? -1;
  const current = referenceSpan(root, event, zones, hash < 0 ? null : eventRemoteId!.slice(hash + 1));
  setText(event, 'summary', changes.summary);
  setText(event, 'description', changes.description);
  setText(event, 'location', changes.location);
  const isAllDay = changes.isAllDay ?? current.isAllDay;
  const start = changes.startTime !== undefined ? parseEventInputTime(changes.startTime) : null;
  const end = changes.endTime !== undefined ? parseEventInputTime(changes.endTime) : null;
  if (isAllDay !== current.isAllDay) {
    // A change of form: the event is written anew at the given times.
    const own = spanOf(event, zones);
    const from = start ?? new Date(own.start * 1000);
    setTime(event, 'dtstart', from, isAllDay);
    event.removeAllProperties('duration');
    setTime(event, 'dtend', end ?? new Date((own.end + Math.floor(from.getTime() / 1000) - own.start) * 1000), isAllDay);
  } else {
    const startShift = start ? shiftBetween(current.start, start, isAllDay) : NO_SHIFT;
    const endShift = end ? shiftBetween(current.end, end, isAllDay) : startShift;
    if (isShift(startShift) || isShift(endShift)) moveSeries(root, event, startShift, endShift);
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
