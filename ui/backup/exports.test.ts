import { describe, expect, it } from 'vitest';
import { allDayDates, buildCalendarIcs, buildContactsVcf, escapeText, type CalendarEventRow } from './exports';

const event = (over: Partial<CalendarEventRow>): CalendarEventRow => ({
  id: 'e1',
  google_event_id: null,
  uid: null,
  summary: null,
  description: null,
  location: null,
  start_time: 1_700_000_000,
  end_time: 1_700_003_600,
  is_all_day: 0,
  status: null,
  organizer_email: null,
  ical_data: null,
  ...over,
});

const STORED = [
  'BEGIN:VCALENDAR',
  'VERSION:2.0',
  'PRODID:-//Server//EN',
  'BEGIN:VTIMEZONE',
  'TZID:Australia/Sydney',
  'BEGIN:STANDARD',
  'DTSTART:19700405T030000',
  'TZOFFSETFROM:+1100',
  'TZOFFSETTO:+1000',
  'END:STANDARD',
  'END:VTIMEZONE',
  'BEGIN:VEVENT',
  'UID:weekly@x',
  'DTSTART;TZID=Australia/Sydney:20260105T090000',
  'RRULE:FREQ=WEEKLY',
  'SUMMARY:Stand-up',
  'BEGIN:VALARM',
  'ACTION:DISPLAY',
  'END:VALARM',
  'END:VEVENT',
  'END:VCALENDAR',
].join('\r\n');

const lines = (text: string) => text.split('\r\n');

describe('text escaping', () => {
  it.each([
    ['a;b,c', 'a\\;b\\,c'],
    ['back\\slash', 'back\\\\slash'],
    ['one\r\ntwo\nthree\rfour', 'one\\ntwo\\nthree\\nfour'],
  ])('%j', (input, output) => expect(escapeText(input)).toBe(output));
});

describe('the calendar export', () => {
  it('one calendar: stored objects taken apart, each once, time zones once, generated events after', () => {
    const ics = buildCalendarIcs(
      [
        event({ id: 'o1', ical_data: STORED }),
        event({ id: 'o2', ical_data: STORED }),
        event({ id: 'o3', ical_data: STORED.replace('weekly@x', 'other@x') }),
        event({ id: 'g1', summary: 'Plan; ship, done', status: 'tentative', organizer_email: 'o@x' }),
      ],
      new Date(Date.UTC(2026, 2, 4, 5, 6, 7)),
    );
    const all = lines(ics);
    expect(ics.endsWith('END:VCALENDAR\r\n')).toBe(true);
    expect(all.filter((l) => l === 'BEGIN:VCALENDAR')).toHaveLength(1);
    expect(all.filter((l) => l === 'BEGIN:VTIMEZONE')).toHaveLength(1);
    expect(all.filter((l) => l === 'UID:weekly@x')).toHaveLength(1);
    expect(all.filter((l) => l === 'BEGIN:VEVENT')).toHaveLength(3);
    expect(all.indexOf('BEGIN:VTIMEZONE')).toBeLessThan(all.indexOf('BEGIN:VEVENT'));
    expect(all).toContain('BEGIN:VALARM');
    expect(all).not.toContain('PRODID:-//Server//EN');
    expect(all).toEqual(
      expect.arrayContaining(['UID:e1'.replace('e1', 'g1'), 'DTSTAMP:20260304T050607Z', 'SUMMARY:Plan\\; ship\\, done', 'STATUS:TENTATIVE', 'ORGANIZER:mailto:o@x']),
    );
    expect(all).toContain('DTSTART:20231114T221320Z');
  });

  it('a stored header value cannot start a line of its own', () => {
    const ics = buildCalendarIcs([event({ uid: 'u\r\nX-EVIL:1', status: 'ok\nBEGIN:VTODO' })]);
    expect(lines(ics).some((l) => l.startsWith('X-EVIL') || l === 'BEGIN:VTODO')).toBe(false);
  });
});

describe('all-day dates are the local calendar dates, end exclusive and after the start', () => {
  // The cases run in the zone of the test process; each builds its times at
  // local midnight, as the calendar stores them.
  const midnight = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime() / 1000;
  it.each([
    ['one day, end at the next midnight', midnight(2026, 3, 4), midnight(2026, 3, 5), ['20260304', '20260305']],
    ['one day, end at its last second', midnight(2026, 3, 4), midnight(2026, 3, 5) - 1, ['20260304', '20260305']],
    ['no length', midnight(2026, 3, 4), midnight(2026, 3, 4), ['20260304', '20260305']],
    ['three days over a month end', midnight(2026, 1, 30), midnight(2026, 2, 2), ['20260130', '20260202']],
  ])('%s', (_name, start, end, dates) => expect(allDayDates(start, end)).toEqual(dates));

  it('an all-day event is written with VALUE=DATE', () => {
    const ics = buildCalendarIcs([event({ is_all_day: 1, start_time: midnight(2026, 3, 4), end_time: midnight(2026, 3, 5) })]);
    expect(lines(ics)).toEqual(expect.arrayContaining(['DTSTART;VALUE=DATE:20260304', 'DTEND;VALUE=DATE:20260305']));
  });
});

describe('the contacts export', () => {
  it('cards separated by one empty line; without a name FN is the address and there is no N', () => {
    const vcf = buildContactsVcf([
      { email: 'ann@x', display_name: 'Ann, B.', notes: 'line1\nline2', avatar_url: 'https://x/a.png' },
      { email: 'bob@x', display_name: null, notes: null, avatar_url: null },
    ]);
    expect(vcf).toBe(
      [
        'BEGIN:VCARD',
        'VERSION:3.0',
        'FN:Ann\\, B.',
        'EMAIL;TYPE=INTERNET:ann@x',
        'N:;Ann\\, B.;;;',
        'NOTE:line1\\nline2',
        'PHOTO;VALUE=URI:https://x/a.png',
        'END:VCARD',
        '',
        'BEGIN:VCARD',
        'VERSION:3.0',
        'FN:bob@x',
        'EMAIL;TYPE=INTERNET:bob@x',
        'END:VCARD',
        '',
      ].join('\r\n'),
    );
  });
});
