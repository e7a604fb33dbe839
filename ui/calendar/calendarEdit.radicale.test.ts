// @vitest-environment jsdom
// What the calendar page does to a series on the tests' own Radicale, through
// the page's own functions and the real store, in Berlin with the clock fixed:
// the server's objects are read back by python3-icalendar (its rules expanded
// by dateutil), never by this program's reader.
process.env.TZ = 'Europe/Berlin';

import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nativeFetch } from '../shell/http';
import type { AccountRow } from '../store/accounts';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog } from '../store/testing/host';
import { insertRow } from '../store/testing/seed';
import { toLocalDate, toLocalInput, toSeconds } from './calendarGrid';
import { deleteEvent, editChanges, editEvent, loadFromProvider, storedEvents } from './calendarLoad';
import { getCalendarsForAccount, type CalendarEventRow } from './calendarStore';
import { syncAccountCalendars } from './calendarSync';
import { DESCRIPTION_LIMIT, MAX_WINDOW_OCCURRENCES } from './ical';
import { getCalendarProvider, setCalendarAccountSource } from './registry';
import { useRadicale } from './testing/radicalePeer';

const peer = useRadicale();
const PEER = join(__dirname, 'testing', 'icalendar_peer.py');
const A = 'edit-acc';
const auth = `Basic ${btoa('alice:secret')}`;
const workUrl = () => `${peer().url}alice/work/`;

const BERLIN = [
  'BEGIN:VTIMEZONE', 'TZID:Europe/Berlin',
  'BEGIN:DAYLIGHT', 'DTSTART:19700329T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0200', 'END:DAYLIGHT',
  'BEGIN:STANDARD', 'DTSTART:19701025T030000', 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU', 'TZOFFSETFROM:+0200', 'TZOFFSETTO:+0100', 'END:STANDARD',
  'END:VTIMEZONE',
];

function object(uid: string, times: string[], extra: string[] = [], zone: string[] = []): string {
  return ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Another Client//EN', ...zone, 'BEGIN:VEVENT', `UID:${uid}`, 'DTSTAMP:20261201T000000Z',
    'SUMMARY:Weekly', ...times, ...extra, 'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n');
}

async function put(name: string, text: string): Promise<void> {
  const answer = await nativeFetch(`${workUrl()}${name}`, { method: 'PUT', headers: { Authorization: auth, 'Content-Type': 'text/calendar; charset=utf-8' }, body: text });
  expect(answer.status).toBeLessThan(300);
}

interface Occurrence {
  start: string;
  end: string;
  summary: string;
}
const onServer = (name: string): Occurrence[] =>
  JSON.parse(execFileSync('/usr/bin/python3', [PEER, 'occurrences', join(peer().workDir, name)], { encoding: 'utf8' }));

const local = (y: number, m: number, d: number, h = 0) => new Date(y, m - 1, d, h);
const secondsOf = (d: Date) => toSeconds(d);

async function provider() {
  return getCalendarProvider(A);
}

// The page's load of a range, then what it shows of one object.
async function shown(uid: string, from: Date, to: Date): Promise<CalendarEventRow[]> {
  await loadFromProvider(await provider(), A, from, to);
  return (await storedEvents(A, secondsOf(from), secondsOf(to))).filter((e) => e.uid === uid);
}

// The edit dialog's form for a row, as the page fills it, with the user's
// changes applied.
function form(row: CalendarEventRow, change: { title?: string; moveBy?: number }) {
  const allDay = row.is_all_day === 1;
  const text = (s: number) => (allDay ? toLocalDate(new Date(s * 1000)) : toLocalInput(new Date(s * 1000)));
  const by = change.moveBy ?? 0;
  return { title: change.title ?? row.summary ?? '', start: text(row.start_time + by), end: text(row.end_time + by), location: '', description: '' };
}

beforeAll(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(local(2027, 1, 1, 12));
  await runMigrations(quietLog);
  const account = { id: A, email: 'alice@example.test', provider: 'caldav', calendar_provider: 'caldav', caldav_url: peer().url, caldav_username: 'alice', caldav_password: 'secret' } as AccountRow;
  await insertRow(await getDb(), 'accounts', { id: A, email: account.email, provider: 'caldav' });
  setCalendarAccountSource(async (id) => (id === A ? account : null));
}, 30_000);
afterAll(() => {
  vi.useRealTimers();
});
beforeEach(async () => {
  await (await getDb()).execute('DELETE FROM calendar_events', []);
});

const WEEK = 7 * 86_400;
const FORMS: [form: string, times: string[], zone: string[], starts: string[], moveBy: number][] = [
  ['UTC', ['DTSTART:20270105T080000Z', 'DTEND:20270105T090000Z'], [], ['2027-01-05T08:00:00Z', '2027-01-12T08:00:00Z', '2027-01-19T08:00:00Z', '2027-01-26T08:00:00Z'], 3600],
  ['TZID with its VTIMEZONE', ['DTSTART;TZID=Europe/Berlin:20270105T090000', 'DTEND;TZID=Europe/Berlin:20270105T100000'], BERLIN, ['2027-01-05T08:00:00Z', '2027-01-12T08:00:00Z', '2027-01-19T08:00:00Z', '2027-01-26T08:00:00Z'], 3600],
  ['all-day', ['DTSTART;VALUE=DATE:20270105', 'DTEND;VALUE=DATE:20270106'], [], ['2027-01-05', '2027-01-12', '2027-01-19', '2027-01-26'], 86_400],
];
const moved = (start: string, by: number) =>
  start.length === 10
    ? new Date(Date.UTC(Number(start.slice(0, 4)), Number(start.slice(5, 7)) - 1, Number(start.slice(8, 10))) + by * 1000).toISOString().slice(0, 10)
    : new Date(Date.parse(start) + by * 1000).toISOString().replace('.000', '');

describe('editing one occurrence of a weekly series of four from 5 January', () => {
  it.each(FORMS)('%s: renaming the third keeps every occurrence where it was', async (name, times, zone, starts) => {
    const uid = `rename-${name.replace(/\W/g, '')}`;
    await put(`${uid}.ics`, object(uid, times, ['RRULE:FREQ=WEEKLY;COUNT=4'], zone));
    const before = await shown(uid, local(2027, 1, 1), local(2027, 3, 1));
    expect(before).toHaveLength(4);
    const third = before[2]!;
    const [calendar] = await getCalendarsForAccount(A);
    await editEvent(await provider(), A, third, calendar!, editChanges(third, form(third, { title: 'Renamed' })));

    expect(onServer(`${uid}.ics`).map((o) => [o.start, o.summary])).toEqual(starts.map((s) => [s, 'Renamed']));
    const after = await shown(uid, local(2027, 1, 1), local(2027, 3, 1));
    expect(after.map((e) => [e.start_time, e.end_time, e.summary])).toEqual(before.map((e) => [e.start_time, e.end_time, 'Renamed']));
  }, 30_000);

  it.each(FORMS)('%s: moving the third moves every occurrence alike', async (name, times, zone, starts, by) => {
    const uid = `move-${name.replace(/\W/g, '')}`;
    await put(`${uid}.ics`, object(uid, times, ['RRULE:FREQ=WEEKLY;COUNT=4'], zone));
    const before = await shown(uid, local(2027, 1, 1), local(2027, 3, 1));
    const third = before[2]!;
    const [calendar] = await getCalendarsForAccount(A);
    await editEvent(await provider(), A, third, calendar!, editChanges(third, form(third, { moveBy: by })));

    expect(onServer(`${uid}.ics`).map((o) => o.start)).toEqual(starts.map((s) => moved(s, by)));
    // The store holds the moved occurrences only: none is left at its old time.
    const after = await shown(uid, local(2027, 1, 1), local(2027, 3, 1));
    expect(after.map((e) => [e.start_time, e.end_time])).toEqual(before.map((e) => [e.start_time + by, e.end_time + by]));
    expect(after.map((e) => e.start_time - after[0]!.start_time)).toEqual([0, 1, 2, 3].map((i) => i * WEEK));
  }, 30_000);

  it('deleting the second removes the object on the server and every row of it from the store', async () => {
    const uid = 'delete-weekly';
    await put(`${uid}.ics`, object(uid, ['DTSTART:20270105T080000Z', 'DTEND:20270105T090000Z'], ['RRULE:FREQ=WEEKLY;COUNT=4']));
    await syncAccountCalendars(A);
    const rows = await shown(uid, local(2027, 1, 1), local(2027, 3, 1));
    const [calendar] = await getCalendarsForAccount(A);
    await deleteEvent(await provider(), A, rows[1]!, calendar!);
    expect((await nativeFetch(`${workUrl()}${uid}.ics`, { headers: { Authorization: auth } })).status).toBe(404);
    const left = await (await getDb()).select<{ n: number }>('SELECT count(*) AS n FROM calendar_events WHERE uid = $1', [uid]);
    expect(left[0]!.n).toBe(0);
  }, 30_000);
});

describe('all-day series across the clock changes', () => {
  it.each<[change: string, first: string, days: [number, number, number][]]>([
    ['spring', '20270327', [[2027, 3, 27], [2027, 3, 28], [2027, 3, 29]]],
    ['autumn', '20271030', [[2027, 10, 30], [2027, 10, 31], [2027, 11, 1]]],
  ])('%s: each occurrence lands on its own day, from midnight to midnight', async (change, first, days) => {
    const uid = `days-${change}`;
    await put(`${uid}.ics`, object(uid, [`DTSTART;VALUE=DATE:${first}`, 'DURATION:P1D'], ['RRULE:FREQ=DAILY;COUNT=3']));
    const [y, m] = days[0]!;
    const rows = await shown(uid, local(y, m, 1), local(y, m + 2, 1));
    expect(onServer(`${uid}.ics`).map((o) => o.start)).toEqual(days.map(([yy, mm, dd]) => `${yy}-${String(mm).padStart(2, '0')}-${String(dd).padStart(2, '0')}`));
    expect(rows.map((e) => [e.start_time, e.end_time])).toEqual(days.map(([yy, mm, dd]) => [secondsOf(local(yy, mm, dd)), secondsOf(local(yy, mm, dd + 1))]));
    // Each day of the month view shows exactly the occurrence of that day.
    for (let d = -1; d <= days.length; d += 1) {
      const [yy, mm, dd] = days[0]!;
      const on = (await storedEvents(A, secondsOf(local(yy, mm, dd + d)), secondsOf(local(yy, mm, dd + d + 1)))).filter((e) => e.uid === uid);
      expect(on.map((e) => e.start_time)).toEqual(d >= 0 && d < days.length ? [secondsOf(local(yy, mm, dd + d))] : []);
    }
  }, 30_000);
});

describe('hostile objects stay bounded in the store', () => {
  const storedBytes = async (uid: string) =>
    (await (await getDb()).select<{ rows: number; bytes: number }>(
      `SELECT count(*) AS rows, COALESCE(sum(length(ical_data)), 0) + COALESCE(sum(length(description)), 0) + COALESCE(sum(length(summary)), 0) AS bytes
       FROM calendar_events WHERE uid = $1`,
      [uid],
    ))[0]!;

  it('a series of twenty thousand seconds with a large description costs the store a bounded multiple of one event like it', async () => {
    const description = 'x'.repeat(20 * 1024);
    const single = object('calm', ['DTSTART:20270105T080000Z', 'DTEND:20270105T080001Z'], [`DESCRIPTION:${description}`]);
    const storm = object('storm', ['DTSTART:20270105T080000Z', 'DTEND:20270105T080001Z'], ['RRULE:FREQ=SECONDLY;COUNT=20000', `DESCRIPTION:${description}`]);
    await put('calm.ics', single);
    await put('storm.ics', storm);
    await syncAccountCalendars(A);
    await shown('storm', local(2027, 1, 1), local(2027, 2, 1));
    const calm = await storedBytes('calm');
    const stormy = await storedBytes('storm');
    expect(calm.rows).toBe(1);
    expect(stormy.rows).toBeLessThanOrEqual(MAX_WINDOW_OCCURRENCES);
    // Unbounded, it was 10,000 rows each with the whole text twice: 20,000
    // times the one event.
    expect(stormy.bytes / calm.bytes).toBeLessThan(600);
  }, 120_000);

  it('a description of several MiB is stored cut, the object text not at all', async () => {
    const huge = 'y'.repeat(3 * 1024 * 1024);
    await put('huge.ics', object('huge', ['DTSTART:20270106T080000Z', 'DTEND:20270106T090000Z'], [`DESCRIPTION:${huge}`]));
    const [row] = await shown('huge', local(2027, 1, 1), local(2027, 2, 1));
    expect(row!.description).toHaveLength(DESCRIPTION_LIMIT);
    expect(row!.ical_data).toBeNull();
    expect((await storedBytes('huge')).bytes / huge.length).toBeLessThan(0.01);
  }, 60_000);
});
