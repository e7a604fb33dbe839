// What the page shows from the store, and how it shows a refusal.
import { beforeEach, describe, expect, it } from 'vitest';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { insertRow } from '../store/testing/seed';
import { setCalendarVisibility, upsertCalendar, upsertCalendarEvent } from './calendarStore';
import { editChanges, refusalView, STILL_DENIED, storedEvents } from './calendarLoad';

useStoreHost();

beforeEach(async () => {
  await runMigrations(quietLog);
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await insertRow(db, 'accounts', { id: 'acc', email: 'a@example.org' });
});

const ev = (id: string, calendarId: string | null) => ({
  accountId: 'acc', googleEventId: id, remoteEventId: id, calendarId, summary: id, description: null, location: null,
  startTime: 100, endTime: 200, isAllDay: false, status: 'confirmed', organizerEmail: null, attendeesJson: null, htmlLink: null,
});

describe('storedEvents', () => {
  it('visible calendars only; none visible leaves only rows without calendar; no calendars shows all', async () => {
    await upsertCalendarEvent(ev('legacy', null));
    expect((await storedEvents('acc', 0, 1000)).map((e) => e.google_event_id)).toEqual(['legacy']);
    const a = await upsertCalendar({ accountId: 'acc', provider: 'caldav', remoteId: '/a/', displayName: 'A', color: null, isPrimary: true });
    const b = await upsertCalendar({ accountId: 'acc', provider: 'caldav', remoteId: '/b/', displayName: 'B', color: null, isPrimary: false });
    await upsertCalendarEvent(ev('in-a', a));
    await upsertCalendarEvent(ev('in-b', b));
    const ids = async () => (await storedEvents('acc', 0, 1000)).map((e) => e.google_event_id).sort();
    await setCalendarVisibility(b, false);
    expect(await ids()).toEqual(['in-a', 'legacy']);
    await setCalendarVisibility(a, false);
    expect(await ids()).toEqual(['legacy']);
  });
});

describe('refusalView', () => {
  it.each<[name: string, text: string, type: 'caldav' | 'google_api', reauthorised: boolean, expected: ReturnType<typeof refusalView>]>([
    ['hosted 403: banner', 'Gmail API error: 403 {}', 'google_api', false, { kind: 'banner' }],
    ['hosted "insufficient": banner', 'insufficient permissions', 'google_api', false, { kind: 'banner' }],
    ['hosted 403 after re-authorising: the access error', 'Gmail API error: 403 {}', 'google_api', true, { kind: 'error', text: STILL_DENIED }],
    ['CalDAV 403: the server text', 'HTTP 403 Forbidden', 'caldav', false, { kind: 'error', text: 'HTTP 403 Forbidden' }],
    ['anything else is only logged', 'Gmail API error: 500 boom', 'google_api', true, { kind: 'other' }],
  ])('%s', (_, text, type, reauthorised, expected) => {
    expect(refusalView(text, type, reauthorised)).toEqual(expected);
  });
});

describe('editChanges', () => {
  const form = { title: ' Trip ', start: '2026-03-05T00:00', end: '2026-03-07T00:00', location: '', description: '' };
  const at = (d: number, h = 0) => new Date(2026, 2, d, h).getTime() / 1000;
  it.each<[name: string, allDay: number, start: number, end: number, times: object]>([
    ['an all-day event keeps dates', 1, at(4), at(6), { startTime: '2026-03-05', endTime: '2026-03-07' }],
    ['a timed event keeps date-times', 0, at(4), at(6), { startTime: '2026-03-05T00:00', endTime: '2026-03-07T00:00' }],
    ['times shown as they were are no change', 0, at(5), at(7), {}],
    ['an all-day event with its own dates sends none', 1, at(5), at(7), {}],
    ['a changed end sends both times', 0, at(5), at(7, 9), { startTime: '2026-03-05T00:00', endTime: '2026-03-07T00:00' }],
  ])('%s; emptied texts go as "" so they clear', (_, allDay, start, end, times) => {
    expect(editChanges({ is_all_day: allDay, start_time: start, end_time: end }, form)).toEqual({
      summary: 'Trip', description: '', location: '', ...times, isAllDay: allDay === 1,
    });
  });
});
