// The local copy of an account's calendars and events. Every function is one
// statement; the calendar pass, the calendar page and the backup read and
// write through these alone.
import { dbOf, nowSeconds } from '../store/handle';
import type { SqlHandle, SqlValue } from '../store/types';
import type { CalendarProviderType } from './types';

export interface CalendarRow {
  id: string;
  account_id: string;
  provider: string;
  remote_id: string;
  display_name: string | null;
  color: string | null;
  is_primary: number;
  is_visible: number;
  sync_token: string | null;
  ctag: string | null;
  created_at: number;
  updated_at: number;
}

export interface CalendarEventRow {
  id: string;
  account_id: string;
  google_event_id: string;
  summary: string | null;
  description: string | null;
  location: string | null;
  start_time: number;
  end_time: number;
  is_all_day: number;
  status: string | null;
  organizer_email: string | null;
  attendees_json: string | null;
  html_link: string | null;
  calendar_id: string | null;
  remote_event_id: string | null;
  etag: string | null;
  ical_data: string | null;
  uid: string | null;
  updated_at: number;
}

export interface CalendarRecord {
  accountId: string;
  provider: CalendarProviderType;
  remoteId: string;
  displayName: string | null;
  color: string | null;
  isPrimary: boolean;
}

export interface CalendarEventRecord {
  accountId: string;
  googleEventId: string;
  summary: string | null;
  description: string | null;
  location: string | null;
  startTime: number;
  endTime: number;
  isAllDay: boolean;
  status: string;
  organizerEmail: string | null;
  attendeesJson: string | null;
  htmlLink: string | null;
  calendarId?: string | null;
  remoteEventId?: string | null;
  etag?: string | null;
  icalData?: string | null;
  uid?: string | null;
}

// The conflict branch keeps provider and visibility: the user's choice to
// hide a calendar survives every pass.
export async function upsertCalendar(record: CalendarRecord, on?: SqlHandle): Promise<string> {
  const id = crypto.randomUUID();
  const rows = await (await dbOf(on)).select<{ id: string }>(
    `INSERT INTO calendars (id, account_id, provider, remote_id, display_name, color, is_primary, is_visible, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, 1, $8, $8)
     ON CONFLICT(account_id, remote_id) DO UPDATE SET
       display_name = excluded.display_name, color = excluded.color,
       is_primary = excluded.is_primary, updated_at = excluded.updated_at
     RETURNING id`,
    [id, record.accountId, record.provider, record.remoteId, record.displayName, record.color, record.isPrimary ? 1 : 0, nowSeconds()],
  );
  return rows[0]?.id ?? id;
}

export async function getCalendarsForAccount(accountId: string, on?: SqlHandle): Promise<CalendarRow[]> {
  return (await dbOf(on)).select<CalendarRow>(
    'SELECT * FROM calendars WHERE account_id = $1 ORDER BY is_primary DESC, display_name ASC',
    [accountId],
  );
}

export async function getVisibleCalendars(accountId: string, on?: SqlHandle): Promise<CalendarRow[]> {
  return (await dbOf(on)).select<CalendarRow>(
    'SELECT * FROM calendars WHERE account_id = $1 AND is_visible = 1 ORDER BY is_primary DESC, display_name ASC',
    [accountId],
  );
}

export async function setCalendarVisibility(calendarId: string, visible: boolean, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE calendars SET is_visible = $2, updated_at = $3 WHERE id = $1', [
    calendarId, visible ? 1 : 0, nowSeconds(),
  ]);
}

// Null clears: a provider that reports its token expired gets none next time
// and lists the whole window again.
export async function updateCalendarSyncToken(
  calendarId: string,
  syncToken: string | null,
  ctag?: string | null,
  on?: SqlHandle,
): Promise<void> {
  await (await dbOf(on)).execute('UPDATE calendars SET sync_token = $2, ctag = $3, updated_at = $4 WHERE id = $1', [
    calendarId, syncToken, ctag ?? null, nowSeconds(),
  ]);
}

const EVENT_COLUMNS = [
  'id', 'account_id', 'google_event_id', 'summary', 'description', 'location', 'start_time', 'end_time', 'is_all_day',
  'status', 'organizer_email', 'attendees_json', 'html_link', 'calendar_id', 'remote_event_id', 'etag', 'ical_data',
  'uid', 'updated_at',
];

function eventValues(event: CalendarEventRecord, now: number): SqlValue[] {
  return [
    crypto.randomUUID(), event.accountId, event.googleEventId, event.summary, event.description, event.location,
    event.startTime, event.endTime, event.isAllDay ? 1 : 0, event.status, event.organizerEmail, event.attendeesJson,
    event.htmlLink, event.calendarId ?? null, event.remoteEventId ?? null, event.etag ?? null, event.icalData ?? null,
    event.uid ?? null, now,
  ];
}

// Many rows in one statement, sent as one JSON array of rows: the bridge's
// cost is per statement and per parameter (SQLite looks each "$n" up in a
// list, so thousands of them in one statement cost more than the rows),
// so a large calendar's first pass writes hundreds of rows per call. A key
// listed twice ends as its later record, as row-by-row writes would.
export async function upsertCalendarEvents(events: readonly CalendarEventRecord[], on?: SqlHandle): Promise<void> {
  if (events.length === 0) return;
  const now = nowSeconds();
  await (await dbOf(on)).execute(
    `INSERT INTO calendar_events (${EVENT_COLUMNS.join(', ')})
     SELECT ${EVENT_COLUMNS.map((_, i) => `value ->> ${i}`).join(', ')} FROM json_each($1) WHERE true
     ON CONFLICT(account_id, google_event_id) DO UPDATE SET
       summary = excluded.summary, description = excluded.description, location = excluded.location,
       start_time = excluded.start_time, end_time = excluded.end_time, is_all_day = excluded.is_all_day,
       status = excluded.status, organizer_email = excluded.organizer_email, attendees_json = excluded.attendees_json,
       html_link = excluded.html_link, calendar_id = excluded.calendar_id, remote_event_id = excluded.remote_event_id,
       etag = excluded.etag, ical_data = excluded.ical_data, uid = excluded.uid, updated_at = excluded.updated_at`,
    [JSON.stringify(events.map((e) => eventValues(e, now)))],
  );
}

export async function upsertCalendarEvent(event: CalendarEventRecord, on?: SqlHandle): Promise<void> {
  await upsertCalendarEvents([event], on);
}

export interface StoredEventVersion {
  remote_event_id: string;
  etag: string | null;
  start_time: number;
  end_time: number;
}

// What the calendar pass compares a listing with: the version and times of
// each row of one calendar overlapping the window, without the texts.
export async function getStoredEventVersions(calendarId: string, start: number, end: number, on?: SqlHandle): Promise<StoredEventVersion[]> {
  return (await dbOf(on)).select<StoredEventVersion>(
    `SELECT COALESCE(remote_event_id, google_event_id) AS remote_event_id, etag, start_time, end_time
     FROM calendar_events WHERE calendar_id = $1 AND start_time < $3 AND end_time > $2`,
    [calendarId, start, end],
  );
}

// Overlap, not containment: an event ending exactly at the range start is
// outside it.
export async function getEventsInRange(accountId: string, start: number, end: number, on?: SqlHandle): Promise<CalendarEventRow[]> {
  return (await dbOf(on)).select<CalendarEventRow>(
    'SELECT * FROM calendar_events WHERE account_id = $1 AND start_time < $3 AND end_time > $2 ORDER BY start_time ASC',
    [accountId, start, end],
  );
}

// An empty list means every calendar; rows stored before calendars existed
// carry no calendar id and are always listed.
export async function getEventsForCalendars(
  accountId: string,
  calendarIds: readonly string[],
  start: number,
  end: number,
  on?: SqlHandle,
): Promise<CalendarEventRow[]> {
  if (calendarIds.length === 0) return getEventsInRange(accountId, start, end, on);
  const marks = calendarIds.map((_, i) => `$${i + 4}`).join(', ');
  const values: SqlValue[] = [accountId, start, end, ...calendarIds];
  return (await dbOf(on)).select<CalendarEventRow>(
    `SELECT * FROM calendar_events WHERE account_id = $1 AND start_time < $3 AND end_time > $2
       AND (calendar_id IS NULL OR calendar_id IN (${marks})) ORDER BY start_time ASC`,
    values,
  );
}

// A series is stored as one row per occurrence, keyed by the object's id and
// "#": removing the object removes them all. The prefix is compared as text,
// since object addresses may hold LIKE wildcards.
export async function deleteEventByRemoteId(calendarId: string, remoteEventId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `DELETE FROM calendar_events WHERE calendar_id = $1
       AND (remote_event_id = $2 OR substr(remote_event_id, 1, length($2) + 1) = $2 || '#')`,
    [calendarId, remoteEventId],
  );
}

// Every row of one object of the account: the event itself, or each stored
// occurrence of a series ("{id}#{key}"), whatever calendar holds them.
export async function deleteObjectEvents(accountId: string, objectId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `DELETE FROM calendar_events WHERE account_id = $1
       AND (COALESCE(remote_event_id, google_event_id) = $2
         OR substr(COALESCE(remote_event_id, google_event_id), 1, length($2) + 1) = $2 || '#')`,
    [accountId, objectId],
  );
}

export async function deleteCalendarEvent(eventId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM calendar_events WHERE id = $1', [eventId]);
}
