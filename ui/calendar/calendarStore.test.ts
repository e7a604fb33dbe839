// The calendar tables through the real SQLite of the test host.
import { beforeEach, describe, expect, it } from 'vitest';
import { migratedAccess, useStoreHost } from '../store/testing/host';
import { seedAccount } from '../store/testing/mail';
import { insertRow } from '../store/testing/seed';
import type { SqlHandle } from '../store/types';
import {
  deleteCalendarEvent,
  deleteEventByRemoteId,
  deleteObjectEvents,
  getCalendarsForAccount,
  getEventsForCalendars,
  getEventsInRange,
  getStoredEventVersions,
  getVisibleCalendars,
  setCalendarVisibility,
  updateCalendarSyncToken,
  upsertCalendar,
  upsertCalendarEvent,
  upsertCalendarEvents,
  type CalendarEventRecord,
} from './calendarStore';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
  await seedAccount(db);
});

const cal = (remoteId: string, displayName: string, isPrimary = false) => ({
  accountId: 'acc', provider: 'caldav' as const, remoteId, displayName, color: null, isPrimary,
});

const H = 3600;
const event = (remoteId: string, startTime: number, endTime: number, over: Partial<CalendarEventRecord> = {}): CalendarEventRecord => ({
  accountId: 'acc', googleEventId: remoteId, remoteEventId: remoteId, summary: remoteId, description: null, location: null,
  startTime, endTime, isAllDay: false, status: 'confirmed', organizerEmail: null, attendeesJson: null, htmlLink: null, ...over,
});

describe('calendars', () => {
  it('re-upserting keeps the id and the visibility, and takes the new name', async () => {
    const id = await upsertCalendar(cal('/w/', 'Work'), db);
    await setCalendarVisibility(id, false, db);
    expect(await upsertCalendar({ ...cal('/w/', 'Office'), provider: 'google_api' }, db)).toBe(id);
    expect(await getCalendarsForAccount('acc', db)).toMatchObject([
      { id, display_name: 'Office', is_visible: 0, provider: 'caldav' },
    ]);
    expect(await getVisibleCalendars('acc', db)).toEqual([]);
  });

  it('lists primary first, then by name', async () => {
    await upsertCalendar(cal('/b/', 'B'), db);
    await upsertCalendar(cal('/p/', 'Z', true), db);
    await upsertCalendar(cal('/a/', 'A'), db);
    expect((await getVisibleCalendars('acc', db)).map((c) => c.display_name)).toEqual(['Z', 'A', 'B']);
  });

  it('a token stored and then cleared', async () => {
    const id = await upsertCalendar(cal('/w/', 'Work'), db);
    await updateCalendarSyncToken(id, 'tok', 'ct', db);
    expect(await getCalendarsForAccount('acc', db)).toMatchObject([{ sync_token: 'tok', ctag: 'ct' }]);
    await updateCalendarSyncToken(id, null, undefined, db);
    expect(await getCalendarsForAccount('acc', db)).toMatchObject([{ sync_token: null, ctag: null }]);
  });
});

describe('events', () => {
  it('an event moving between calendars stays one row with the new calendar', async () => {
    const a = await upsertCalendar(cal('/a/', 'A'), db);
    const b = await upsertCalendar(cal('/b/', 'B'), db);
    await upsertCalendarEvent(event('e1', 0, H, { calendarId: a }), db);
    await upsertCalendarEvent(event('e1', 0, H, { calendarId: b, summary: 'moved' }), db);
    expect(await getEventsInRange('acc', 0, H, db)).toMatchObject([{ calendar_id: b, summary: 'moved' }]);
  });

  it.each<[name: string, start: number, end: number, listed: boolean]>([
    ['ends where the range starts', 9 * H, 10 * H, false],
    ['starts a minute before the range ends', 10 * H + 59 * 60, 12 * H, true],
    ['starts where the range ends', 11 * H, 12 * H, false],
    ['spans the whole range', 8 * H, 13 * H, true],
  ])('range 10:00-11:00: %s', async (_, start, end, listed) => {
    await upsertCalendarEvent(event('e', start, end), db);
    expect((await getEventsInRange('acc', 10 * H, 11 * H, db)).length).toBe(listed ? 1 : 0);
  });

  it('by calendars: only the listed ones and rows without calendar; an empty list means all', async () => {
    const a = await upsertCalendar(cal('/a/', 'A'), db);
    const b = await upsertCalendar(cal('/b/', 'B'), db);
    await upsertCalendarEvent(event('in-a', 2 * H, 3 * H, { calendarId: a }), db);
    await upsertCalendarEvent(event('in-b', 1 * H, 2 * H, { calendarId: b }), db);
    await insertRow(db, 'calendar_events', { id: 'legacy', account_id: 'acc', google_event_id: 'old', start_time: 0, end_time: H });
    const ids = async (list: string[]) => (await getEventsForCalendars('acc', list, 0, 10 * H, db)).map((e) => e.google_event_id);
    expect(await ids([a])).toEqual(['old', 'in-a']);
    expect(await ids([b, a])).toEqual(['old', 'in-b', 'in-a']);
    expect(await ids([])).toEqual(['old', 'in-b', 'in-a']);
  });

  it('deleting by remote id takes the occurrences and spares look-alikes and other calendars', async () => {
    const a = await upsertCalendar(cal('/a/', 'A'), db);
    const b = await upsertCalendar(cal('/b/', 'B'), db);
    const url = '/a/100%_x.ics';
    for (const id of [url, `${url}#20260101T090000Z`, `${url}#20260108T090000Z`, '/a/100%_x.icsz', '/a/1000x.ics#1']) {
      await upsertCalendarEvent(event(id, 0, H, { calendarId: a }), db);
    }
    await upsertCalendarEvent(event('other', 0, H, { calendarId: b, remoteEventId: url }), db);
    await deleteEventByRemoteId(a, url, db);
    expect((await getEventsInRange('acc', 0, H, db)).map((e) => e.google_event_id).sort()).toEqual(
      ['/a/100%_x.icsz', '/a/1000x.ics#1', 'other'],
    );
    const [row] = await getEventsInRange('acc', 0, H, db);
    await deleteCalendarEvent(row!.id, db);
    expect((await getEventsInRange('acc', 0, H, db)).length).toBe(2);
  });

  it('deleting an object takes its rows in every calendar of the account, and spares look-alikes and other accounts', async () => {
    await seedAccount(db, 'acc-2');
    const a = await upsertCalendar(cal('/a/', 'A'), db);
    const url = '/a/100%_x.ics';
    for (const id of [`${url}#20260101T090000Z`, `${url}#20260108T090000Z`, '/a/100%_x.icsz', '/a/1000x.ics#1']) {
      await upsertCalendarEvent(event(id, 0, H, { calendarId: a }), db);
    }
    await upsertCalendarEvent(event(`${url}#20260115T090000Z`, 0, H, { calendarId: null }), db);
    await upsertCalendarEvent(event(`${url}#20260101T090000Z`, 0, H, { accountId: 'acc-2' }), db);
    await deleteObjectEvents('acc', url, db);
    expect((await getEventsInRange('acc', 0, H, db)).map((e) => e.google_event_id).sort()).toEqual(['/a/100%_x.icsz', '/a/1000x.ics#1']);
    expect(await getEventsInRange('acc-2', 0, H, db)).toHaveLength(1);
  });

  it('many rows in one statement: every value as given, a key given twice ends as its later record, ids kept', async () => {
    const a = await upsertCalendar(cal('/a/', 'A'), db);
    await upsertCalendarEvent(event('kept', 0, H, { calendarId: a }), db);
    const [before] = await getEventsInRange('acc', 0, H, db);
    const text = 'BEGIN:VCALENDAR\r\nSUMMARY:"quoted" \\ back\\slash, ünïcödé 📅\r\nEND:VCALENDAR\r\n';
    await upsertCalendarEvents([
      event('kept', 0, H, { calendarId: a, summary: 'first' }),
      event('text', 2 * H, 3 * H, { calendarId: a, icalData: text, etag: '"e\\1"', isAllDay: true, attendeesJson: '[{"email":"x@y"}]', uid: 'u-1' }),
      event('kept', 0, H, { calendarId: a, summary: 'second', description: null }),
      event('nulls', 4 * H, 5 * H, { summary: null, calendarId: null, remoteEventId: null }),
    ], db);
    const rows = await getEventsInRange('acc', 0, 10 * H, db);
    expect(rows.map((r) => [r.google_event_id, r.summary])).toEqual([['kept', 'second'], ['text', 'text'], ['nulls', null]]);
    expect(rows[0]!.id).toBe(before!.id);
    expect(rows[1]).toMatchObject({ ical_data: text, etag: '"e\\1"', is_all_day: 1, attendees_json: '[{"email":"x@y"}]', uid: 'u-1', start_time: 2 * H, end_time: 3 * H, calendar_id: a });
    expect(rows[2]).toMatchObject({ calendar_id: null, remote_event_id: null, etag: null, ical_data: null });
  });

  it('stored versions: one calendar, overlapping the window, keyed by remote id or else the event id', async () => {
    const a = await upsertCalendar(cal('/a/', 'A'), db);
    const b = await upsertCalendar(cal('/b/', 'B'), db);
    await upsertCalendarEvents([
      event('/a/x.ics#1', 1 * H, 2 * H, { calendarId: a, etag: '"x"' }),
      event('no-remote', 2 * H, 3 * H, { calendarId: a, remoteEventId: null }),
      event('before', 0, 1 * H, { calendarId: a }),
      event('in-b', 1 * H, 2 * H, { calendarId: b }),
    ], db);
    expect((await getStoredEventVersions(a, 1 * H, 10 * H, db)).sort((x, y) => x.start_time - y.start_time)).toEqual([
      { remote_event_id: '/a/x.ics#1', etag: '"x"', start_time: 1 * H, end_time: 2 * H },
      { remote_event_id: 'no-remote', etag: null, start_time: 2 * H, end_time: 3 * H },
    ]);
  });
});
