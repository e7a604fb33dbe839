// The exports as other programs read them: Debian's python3-icalendar and
// python3-vobject parse what a backup would carry, in a zone east of UTC and
// one west of it, since all-day dates and stored zones are where a calendar
// export goes wrong without looking wrong.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeEach, describe, expect, it } from 'vitest';
import { migratedAccess, useStoreHost } from '../store/testing/host';
import { insertRow } from '../store/testing/seed';
import type { SqlHandle } from '../store/types';
import { exportCalendarEvents, exportContacts } from './exports';

useStoreHost();

const READER = join(__dirname, 'testing', 'read_exports.py');
const work = mkdtempSync(join(tmpdir(), 'orvalix-exports-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

const SYDNEY_ZONE = [
  'BEGIN:VTIMEZONE',
  'TZID:Australia/Sydney',
  'BEGIN:STANDARD',
  'DTSTART:19700405T030000',
  'RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU',
  'TZOFFSETFROM:+1100',
  'TZOFFSETTO:+1000',
  'TZNAME:AEST',
  'END:STANDARD',
  'BEGIN:DAYLIGHT',
  'DTSTART:19701004T020000',
  'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU',
  'TZOFFSETFROM:+1000',
  'TZOFFSETTO:+1100',
  'TZNAME:AEDT',
  'END:DAYLIGHT',
  'END:VTIMEZONE',
];

// A calendar object as a CalDAV server stores it, zone first.
const object = (event: string[]) =>
  ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Server//EN', ...SYDNEY_ZONE, 'BEGIN:VEVENT', ...event, 'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n');

const WEEKLY = object([
  'UID:weekly@example.org',
  'DTSTAMP:20260101T000000Z',
  'DTSTART;TZID=Australia/Sydney:20260105T090000',
  'DTEND;TZID=Australia/Sydney:20260105T093000',
  'RRULE:FREQ=WEEKLY;COUNT=4',
  'SUMMARY:Stand-up',
  'BEGIN:VALARM',
  'ACTION:DISPLAY',
  'DESCRIPTION:Soon',
  'TRIGGER:-PT10M',
  'END:VALARM',
]);
const REVIEW = object([
  'UID:review@example.org',
  'DTSTAMP:20260101T000000Z',
  'DTSTART;TZID=Australia/Sydney:20260601T100000',
  'DTEND;TZID=Australia/Sydney:20260601T110000',
  'SUMMARY:Review',
]);

interface Read {
  icalendar: {
    calendars: number;
    timezones: string[];
    events: { uid: string; summary: string | null; description: string | null; start: object; end: object | null; rrule: string | null; alarms: number }[];
  };
  vobject: { calendars: number; timezones: string[]; events: { uid: string; start: object; end: object | null; first: object[] | null }[] };
  cards: { version: string; fn: string; given: string | null; emails: [string, string[]][]; note: string | null; photo: string | null }[];
}

function readExports(ics: string, vcf: string, tz: string): Read {
  const icsPath = join(work, `${tz.replace('/', '_')}.ics`);
  const vcfPath = join(work, `${tz.replace('/', '_')}.vcf`);
  writeFileSync(icsPath, ics);
  writeFileSync(vcfPath, vcf);
  return JSON.parse(execFileSync('/usr/bin/python3', [READER, icsPath, vcfPath], { env: { ...process.env, TZ: tz }, encoding: 'utf8' }));
}

const ZONES = ['Australia/Sydney', 'America/New_York'];

describe.each(ZONES)('the exports read by icalendar and vobject under TZ=%s', (tz) => {
  let db: SqlHandle;
  const zoneBefore = process.env.TZ;
  beforeEach(async () => {
    // The export works in the zone of the process, as the program does.
    process.env.TZ = tz;
    db = await (await migratedAccess()).getDb();
    await insertRow(db, 'accounts', { id: 'a', email: 'a@example.org' });
  });
  afterEach(() => {
    if (zoneBefore === undefined) delete process.env.TZ;
    else process.env.TZ = zoneBefore;
  });

  // All-day rows are kept at local midnight of the days they cover.
  const midnight = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime() / 1000;

  it('every event once, zones kept once, all-day dates as the user sees them', async () => {
    const row = (id: string, fields: Record<string, string | number | null>) =>
      insertRow(db, 'calendar_events', { id, account_id: 'a', google_event_id: id, ...fields } as Record<string, string | number>);
    // The recurring event is stored once per occurrence, sharing its object.
    for (let i = 0; i < 4; i += 1) {
      await row(`weekly-${i}`, { uid: 'weekly@example.org', start_time: 1_767_564_000 + i * 604_800, end_time: 1_767_565_800 + i * 604_800, ical_data: WEEKLY });
    }
    await row('review', { uid: 'review@example.org', start_time: 1_780_272_000, end_time: 1_780_275_600, ical_data: REVIEW });
    await row('day', { summary: 'One day', is_all_day: 1, start_time: midnight(2026, 3, 4), end_time: midnight(2026, 3, 5) });
    // Over the change of daylight saving time here and there.
    await row('ny-dst', { summary: 'NY change', is_all_day: 1, start_time: midnight(2026, 3, 7), end_time: midnight(2026, 3, 9) });
    await row('syd-dst', { summary: 'Sydney change', is_all_day: 1, start_time: midnight(2026, 4, 4), end_time: midnight(2026, 4, 6) });
    // Some stores keep the last second of the last day as the end.
    await row('holiday', { summary: 'Holiday', is_all_day: 1, start_time: midnight(2026, 12, 24), end_time: midnight(2026, 12, 26) - 1 });
    await row('timed', {
      summary: 'Plan; ship, done\nnow',
      description: 'first\rsecond\r\nthird \\ end',
      start_time: Date.UTC(2026, 2, 4, 23, 30) / 1000,
      end_time: Date.UTC(2026, 2, 5, 0, 15) / 1000,
    });
    await insertRow(db, 'contacts', { id: 'c1', email: 'ann@example.org', display_name: 'Smith, Ann; "AS"', notes: 'line1\nline2\r\nline3\rline4', avatar_url: 'https://example.org/a.png', frequency: 9 });
    await insertRow(db, 'contacts', { id: 'c2', email: 'bob@example.org', display_name: null, frequency: 5 });
    await insertRow(db, 'contacts', { id: 'c3', email: 'zoe@example.org', display_name: 'Zoë \\ Co', frequency: 1 });

    const calendar = await exportCalendarEvents('a', db);
    const contacts = await exportContacts(db);
    const read = readExports(calendar!.icsContent, contacts!.vcfContent, tz);

    const date = (d: string) => ({ date: d });
    const utc = (d: string) => ({ utc: d });
    expect(read.icalendar.calendars).toBe(1);
    expect(read.icalendar.timezones).toEqual(['Australia/Sydney']);
    const byUid = Object.fromEntries(read.icalendar.events.map((e) => [e.uid, e]));
    expect(read.icalendar.events.map((e) => e.uid).sort()).toEqual(
      ['day', 'holiday', 'ny-dst', 'review@example.org', 'syd-dst', 'timed', 'weekly@example.org'].sort(),
    );
    expect(byUid['weekly@example.org']).toMatchObject({ start: utc('2026-01-04T22:00:00Z'), end: utc('2026-01-04T22:30:00Z'), rrule: 'FREQ=WEEKLY;COUNT=4', alarms: 1 });
    // June is winter there: ten hours ahead, not eleven.
    expect(byUid['review@example.org']).toMatchObject({ start: utc('2026-06-01T00:00:00Z') });
    expect(byUid.day).toMatchObject({ start: date('2026-03-04'), end: date('2026-03-05') });
    expect(byUid['ny-dst']).toMatchObject({ start: date('2026-03-07'), end: date('2026-03-09') });
    expect(byUid['syd-dst']).toMatchObject({ start: date('2026-04-04'), end: date('2026-04-06') });
    expect(byUid.holiday).toMatchObject({ start: date('2026-12-24'), end: date('2026-12-26') });
    expect(byUid.timed).toMatchObject({
      summary: 'Plan; ship, done\nnow',
      description: 'first\nsecond\nthird \\ end',
      start: utc('2026-03-04T23:30:00Z'),
      end: utc('2026-03-05T00:15:00Z'),
    });

    // vobject resolves the zone from the VTIMEZONE the export carries.
    expect(read.vobject.calendars).toBe(1);
    expect(read.vobject.timezones).toEqual(['Australia/Sydney']);
    expect(read.vobject.events).toHaveLength(7);
    const weekly = read.vobject.events.find((e) => e.uid === 'weekly@example.org')!;
    expect(weekly.start).toEqual(utc('2026-01-04T22:00:00Z'));
    expect(weekly.first).toEqual([utc('2026-01-04T22:00:00Z'), utc('2026-01-11T22:00:00Z')]);
    expect(read.vobject.events.find((e) => e.uid === 'syd-dst')).toMatchObject({ start: date('2026-04-04'), end: date('2026-04-06') });
    expect(read.vobject.events.find((e) => e.uid === 'ny-dst')).toMatchObject({ start: date('2026-03-07'), end: date('2026-03-09') });

    // Cards by frequency; names and notes come back as stored, line breaks as
    // newlines; a contact without a name is named by its address.
    expect(read.cards).toEqual([
      {
        version: '3.0',
        fn: 'Smith, Ann; "AS"',
        given: 'Smith, Ann; "AS"',
        emails: [['ann@example.org', ['INTERNET']]],
        note: 'line1\nline2\nline3\nline4',
        photo: 'https://example.org/a.png',
      },
      { version: '3.0', fn: 'bob@example.org', given: null, emails: [['bob@example.org', ['INTERNET']]], note: null, photo: null },
      { version: '3.0', fn: 'Zoë \\ Co', given: 'Zoë \\ Co', emails: [['zoe@example.org', ['INTERNET']]], note: null, photo: null },
    ]);
  });

  it('a stored text with bare CRs stays one property, long lines come back folded, a series once whichever rows hold its text', async () => {
    const row = (id: string, fields: Record<string, string | number | null>) =>
      insertRow(db, 'calendar_events', { id, account_id: 'a', google_event_id: id, ...fields } as Record<string, string | number>);
    const injected = 'Hi\rATTENDEE:mailto:evil@example.org\rX-INJECTED:1\rEND:VEVENT\rBEGIN:VEVENT\rUID:injected\rSUMMARY:Injected';
    const hostile = object(['UID:hostile@example.org', 'DTSTAMP:20260101T000000Z', 'DTSTART:20260301T100000Z', 'DTEND:20260301T110000Z', `SUMMARY:${injected}`]);
    await row('https://dav.example.org/c/hostile.ics', { uid: 'hostile@example.org', start_time: 1_772_359_200, end_time: 1_772_362_800, ical_data: hostile });
    const long = `Ünïcødé ${'word '.repeat(60)}end`;
    const series = object(['UID:series@example.org', 'DTSTAMP:20260101T000000Z', 'DTSTART:20260302T100000Z', 'DTEND:20260302T110000Z', 'RRULE:FREQ=DAILY;COUNT=3', `DESCRIPTION:${long}`]);
    for (let i = 0; i < 3; i += 1) {
      await row(`https://dav.example.org/c/series.ics#2026030${2 + i}T100000Z`, {
        uid: 'series@example.org', start_time: 1_772_445_600 + i * 86_400, end_time: 1_772_449_200 + i * 86_400, ical_data: i === 1 ? series : null,
      });
    }

    const calendar = await exportCalendarEvents('a', db);
    const text = calendar!.icsContent;
    expect(text.split('\r\n').every((line) => new TextEncoder().encode(line).length <= 75)).toBe(true);
    expect(text.replace(/\r\n/g, '')).not.toMatch(/\r/);
    const read = readExports(text, 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nEND:VCARD\r\n', tz);
    expect(read.icalendar.events.map((e) => e.uid).sort()).toEqual(['hostile@example.org', 'series@example.org']);
    const byUid = Object.fromEntries(read.icalendar.events.map((e) => [e.uid, e]));
    expect(byUid['hostile@example.org']!.summary).toBe(injected.replace(/\r/g, '\n'));
    expect(byUid['series@example.org']).toMatchObject({ description: long, rrule: 'FREQ=DAILY;COUNT=3' });
    expect(read.vobject.events.map((e) => e.uid).sort()).toEqual(['hostile@example.org', 'series@example.org']);
  });
});
