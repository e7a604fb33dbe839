// The iCalendar writer line by line, and the reader, expansion and in-place
// edit on small objects, under two machine zones.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  buildICalEvent,
  DESCRIPTION_LIMIT,
  editICalObject,
  escapeICalText,
  expandICalObject,
  MAX_WINDOW_OCCURRENCES,
  OBJECT_TEXT_BUDGET,
  OBJECT_TEXT_LIMIT,
  parseICalEvent,
  unescapeICalText,
  unfoldICalLines,
} from './ical';

const cal = (...lines: string[]) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Test//EN', ...lines, 'END:VCALENDAR'].join('\r\n');
const vevent = (...lines: string[]) => cal('BEGIN:VEVENT', 'UID:u-1', 'DTSTAMP:20260101T000000Z', ...lines, 'END:VEVENT');
const utc = (y: number, mo: number, d: number, h = 0, mi = 0) => Date.UTC(y, mo - 1, d, h, mi) / 1000;

function inZone(tz: string) {
  const before = process.env.TZ;
  beforeAll(() => {
    process.env.TZ = tz;
  });
  afterAll(() => {
    process.env.TZ = before;
  });
}

describe('buildICalEvent', () => {
  inZone('Asia/Tokyo');
  const stamp = /^DTSTAMP:\d{8}T\d{6}Z$/;
  it.each<[name: string, input: Parameters<typeof buildICalEvent>[0], middle: string[]]>([
    ['timed, UTC date-times', { summary: 'Stand-up', startTime: '2026-03-02T09:30:00+09:00', endTime: '2026-03-02T10:00:00+09:00' }, ['SUMMARY:Stand-up', 'DTSTART:20260302T003000Z', 'DTEND:20260302T010000Z']],
    ['local input without zone', { summary: 'x', startTime: '2026-03-02T09:30', endTime: '2026-03-02T10:15' }, ['SUMMARY:x', 'DTSTART:20260302T003000Z', 'DTEND:20260302T011500Z']],
    // 00:30 in Tokyo is still the previous day in UTC: the date is the local one.
    ['all-day, local dates', { summary: 'Trip', startTime: '2026-03-02T00:30', endTime: '2026-03-04', isAllDay: true }, ['SUMMARY:Trip', 'DTSTART;VALUE=DATE:20260302', 'DTEND;VALUE=DATE:20260304']],
    ['empty summary, no times', { summary: '', startTime: '', endTime: '' }, []],
    [
      'escapes, every line break kind',
      { summary: 'a,b;c\\d', description: 'one\r\ntwo\rthree\nfour', location: 'Room 1, East', startTime: '2026-03-02T09:00Z', endTime: '2026-03-02T10:00Z' },
      ['SUMMARY:a\\,b\\;c\\\\d', 'DTSTART:20260302T090000Z', 'DTEND:20260302T100000Z', 'DESCRIPTION:one\\ntwo\\nthree\\nfour', 'LOCATION:Room 1\\, East'],
    ],
    [
      'attendees after the texts',
      { summary: 's', location: 'L', startTime: '2026-03-02T09:00Z', endTime: '2026-03-02T10:00Z', attendees: [{ email: 'a@x.test' }, { email: 'b@y.test' }] },
      ['SUMMARY:s', 'DTSTART:20260302T090000Z', 'DTEND:20260302T100000Z', 'LOCATION:L', 'ATTENDEE;RSVP=TRUE:mailto:a@x.test', 'ATTENDEE;RSVP=TRUE:mailto:b@y.test'],
    ],
  ])('%s', (_, input, middle) => {
    const text = buildICalEvent(input, 'fixed-uid');
    expect(text.endsWith('\r\n')).toBe(false);
    const lines = text.split('\r\n');
    expect(lines.slice(0, 5)).toEqual(['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Orvalix//CalDAV Client//EN', 'BEGIN:VEVENT', 'UID:fixed-uid']);
    expect(lines[5]).toMatch(stamp);
    expect(lines.slice(6)).toEqual([...middle, 'END:VEVENT', 'END:VCALENDAR']);
  });

  it('makes a UUID when none is given', () => {
    expect(buildICalEvent({ summary: 'x', startTime: '', endTime: '' }).split('\r\n')[4]).toMatch(/^UID:[0-9a-f-]{36}$/);
  });

  it.each(['a@x.test\r\nATTENDEE:mailto:e@x.test', 'a@x.test;ROLE=CHAIR', 'mailto:a@x.test', 'a b@x.test', 'no-at-sign', 'a@b@c'])('refuses the attendee %j', (email) => {
    expect(() => buildICalEvent({ summary: 'x', startTime: '', endTime: '', attendees: [{ email }] })).toThrow(`Invalid attendee address: ${JSON.stringify(email)}`);
  });

  it('refuses a time it cannot read', () => {
    expect(() => buildICalEvent({ summary: 'x', startTime: 'tomorrow', endTime: '2026-01-01' })).toThrow('Invalid date or time: "tomorrow"');
  });
});

describe('escaping and unfolding', () => {
  it.each<[text: string, escaped: string]>([
    ['a,b', 'a\\,b'],
    ['a;b', 'a\\;b'],
    ['back\\slash', 'back\\\\slash'],
    ['x\rATTENDEE:mailto:e@x.test', 'x\\nATTENDEE:mailto:e@x.test'],
    ['\\n literally', '\\\\n literally'],
  ])('%j', (text, escaped) => {
    expect(escapeICalText(text)).toBe(escaped);
    expect(unescapeICalText(escaped)).toBe(text.replace(/\r/g, '\n'));
  });

  it('unfolds CR LF and a space or tab, and splits at every line break', () => {
    expect(unfoldICalLines('A:one\r\n two\r\n\tthree\rB:x\n\r\nC:y')).toEqual(['A:onetwothree', 'B:x', 'C:y']);
  });
});

for (const tz of ['Asia/Tokyo', 'America/Los_Angeles']) {
  describe(`parseICalEvent with the machine in ${tz}`, () => {
    inZone(tz);
    const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime() / 1000;
    const tokyoVtimezone = ['BEGIN:VTIMEZONE', 'TZID:Custom/Nine', 'BEGIN:STANDARD', 'DTSTART:19700101T000000', 'TZOFFSETFROM:+0900', 'TZOFFSETTO:+0900', 'END:STANDARD', 'END:VTIMEZONE'];
    it.each<[name: string, text: () => string, expected: () => Record<string, unknown>]>([
      ['UTC times', () => vevent('DTSTART:20260105T100000Z', 'DTEND:20260105T113000Z'), () => ({ startTime: utc(2026, 1, 5, 10), endTime: utc(2026, 1, 5, 11, 30), isAllDay: false })],
      ['folded summary, escaped comma and n', () => vevent('SUMMARY:Lunch\\, then', '  talk\\nnext', 'DTSTART:20260105T100000Z'), () => ({ summary: 'Lunch, then talk\nnext' })],
      ['no DTSTART', () => vevent('SUMMARY:s'), () => ({ startTime: 0, endTime: 3600 })],
      ['timed without end lasts an hour', () => vevent('DTSTART:20260105T100000Z'), () => ({ endTime: utc(2026, 1, 5, 11) })],
      ['DURATION counts', () => vevent('DTSTART:20260105T100000Z', 'DURATION:PT45M'), () => ({ endTime: utc(2026, 1, 5, 10, 45) })],
      ['all-day without DTEND lasts one day', () => vevent('DTSTART;VALUE=DATE:20260105'), () => ({ startTime: local(2026, 1, 5), endTime: local(2026, 1, 6), isAllDay: true })],
      ['all-day with DTEND', () => vevent('DTSTART;VALUE=DATE:20260105', 'DTEND;VALUE=DATE:20260108'), () => ({ startTime: local(2026, 1, 5), endTime: local(2026, 1, 8), isAllDay: true })],
      ['floating time is local', () => vevent('DTSTART:20260105T100000'), () => ({ startTime: local(2026, 1, 5, 10) })],
      ['IANA zone without VTIMEZONE', () => vevent('DTSTART;TZID=Europe/Paris:20260705T100000', 'DTEND;TZID=Europe/Paris:20260705T110000'), () => ({ startTime: utc(2026, 7, 5, 8), endTime: utc(2026, 7, 5, 9) })],
      ['zone of the object', () => cal(...tokyoVtimezone, 'BEGIN:VEVENT', 'UID:u', 'DTSTART;TZID=Custom/Nine:20260105T100000', 'END:VEVENT'), () => ({ startTime: utc(2026, 1, 5, 1) })],
      ['unknown zone stays local', () => vevent('DTSTART;TZID=Nowhere/Land:20260105T100000'), () => ({ startTime: local(2026, 1, 5, 10) })],
      [
        'organizer, attendees with CN quotes and PARTSTAT',
        () => vevent('DTSTART:20260105T100000Z', 'ORGANIZER;CN=Boss:MAILTO:boss@x.test', 'ATTENDEE;CN="Doe, Jane";PARTSTAT=ACCEPTED:mailto:jane@x.test', 'ATTENDEE:mailto:bob@x.test', 'ATTENDEE:urn:uuid:room'),
        () => ({ organizerEmail: 'boss@x.test', attendeesJson: JSON.stringify([{ email: 'jane@x.test', displayName: 'Doe, Jane', responseStatus: 'accepted' }, { email: 'bob@x.test' }]) }),
      ],
      ['status lower case, confirmed when absent', () => vevent('STATUS:TENTATIVE'), () => ({ status: 'tentative' })],
      ['no status', () => vevent(), () => ({ status: 'confirmed', attendeesJson: null, organizerEmail: null, etag: null, htmlLink: null })],
      [
        "an alarm's description stays the alarm's",
        () => vevent('DESCRIPTION:the event', 'DTSTART:20260105T100000Z', 'BEGIN:VALARM', 'ACTION:DISPLAY', 'DESCRIPTION:the alarm', 'TRIGGER:-PT5M', 'END:VALARM'),
        () => ({ description: 'the event' }),
      ],
      [
        'the series, not the override listed first',
        () => cal('BEGIN:VEVENT', 'UID:u', 'RECURRENCE-ID:20260106T100000Z', 'SUMMARY:moved', 'DTSTART:20260106T120000Z', 'END:VEVENT', 'BEGIN:VEVENT', 'UID:u', 'SUMMARY:series', 'DTSTART:20260105T100000Z', 'RRULE:FREQ=DAILY;COUNT=3', 'END:VEVENT'),
        () => ({ summary: 'series', startTime: utc(2026, 1, 5, 10) }),
      ],
    ])('%s', (_, text, expected) => {
      const t = text();
      expect(parseICalEvent(t, 'https://dav.test/cal/u.ics')).toMatchObject({ remoteEventId: 'https://dav.test/cal/u.ics', icalData: t, ...expected() });
    });

    it('names the object by its UID when no id is given', () => {
      expect(parseICalEvent(vevent()).remoteEventId).toBe('u-1');
    });
  });
}

describe('expandICalObject', () => {
  inZone('America/Los_Angeles');
  const url = 'https://dav.test/cal/s.ics';
  const series = (...extra: string[]) =>
    cal(
      'BEGIN:VTIMEZONE', 'TZID:Europe/Berlin', 'BEGIN:STANDARD', 'DTSTART:19701025T030000', 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU', 'TZOFFSETFROM:+0200', 'TZOFFSETTO:+0100', 'END:STANDARD',
      'BEGIN:DAYLIGHT', 'DTSTART:19700329T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0200', 'END:DAYLIGHT', 'END:VTIMEZONE',
      'BEGIN:VEVENT', 'UID:s', 'SUMMARY:daily', 'DTSTART;TZID=Europe/Berlin:20260327T090000', 'DTEND;TZID=Europe/Berlin:20260327T093000', ...extra, 'END:VEVENT',
    );
  const keyed = (events: ReturnType<typeof expandICalObject>) => events.map((e) => [e.remoteEventId.slice(url.length), e.startTime, e.endTime - e.startTime, e.summary]);

  it.each<[name: string, text: string, range: [number, number], expected: unknown[][]]>([
    [
      'a series across the change to summer time',
      series('RRULE:FREQ=DAILY;COUNT=3'),
      [utc(2026, 3, 1), utc(2026, 4, 1)],
      [
        ['#20260327T080000Z', utc(2026, 3, 27, 8), 1800, 'daily'],
        ['#20260328T080000Z', utc(2026, 3, 28, 8), 1800, 'daily'],
        ['#20260329T070000Z', utc(2026, 3, 29, 7), 1800, 'daily'],
      ],
    ],
    ['only the occurrences in range', series('RRULE:FREQ=DAILY;COUNT=3'), [utc(2026, 3, 28), utc(2026, 3, 29)], [['#20260328T080000Z', utc(2026, 3, 28, 8), 1800, 'daily']]],
    [
      'EXDATE and an override',
      series('RRULE:FREQ=DAILY;COUNT=3', 'EXDATE;TZID=Europe/Berlin:20260328T090000', 'END:VEVENT', 'BEGIN:VEVENT', 'UID:s', 'RECURRENCE-ID;TZID=Europe/Berlin:20260329T090000', 'SUMMARY:later', 'DTSTART:20260329T150000Z', 'DTEND:20260329T160000Z').replace('END:VEVENT\r\nEND:VEVENT', 'END:VEVENT'),
      [utc(2026, 3, 1), utc(2026, 4, 1)],
      [
        ['#20260327T080000Z', utc(2026, 3, 27, 8), 1800, 'daily'],
        ['#20260329T070000Z', utc(2026, 3, 29, 15), 3600, 'later'],
      ],
    ],
    ['an endless series stops at the range end', series('RRULE:FREQ=WEEKLY'), [utc(2026, 4, 1), utc(2026, 4, 15)], [
      ['#20260403T070000Z', utc(2026, 4, 3, 7), 1800, 'daily'],
      ['#20260410T070000Z', utc(2026, 4, 10, 7), 1800, 'daily'],
    ]],
    ['a single event keeps the object URL', vevent('SUMMARY:one', 'DTSTART:20260105T100000Z'), [utc(2026, 1, 1), utc(2026, 2, 1)], [['', utc(2026, 1, 5, 10), 3600, 'one']]],
    ['a single event outside the range', vevent('SUMMARY:one', 'DTSTART:20260105T100000Z'), [utc(2026, 2, 1), utc(2026, 3, 1)], []],
  ])('%s', (_, text, [start, end], expected) => {
    const events = expandICalObject(text, url, start, end);
    expect(keyed(events)).toEqual(expected);
    expect(events.every((e) => e.icalData === text)).toBe(true);
  });
});

describe('editICalObject', () => {
  inZone('Asia/Tokyo');
  const rich = cal(
    'BEGIN:VTIMEZONE', 'TZID:Custom/Nine', 'BEGIN:STANDARD', 'DTSTART:19700101T000000', 'TZOFFSETFROM:+0900', 'TZOFFSETTO:+0900', 'END:STANDARD', 'END:VTIMEZONE',
    'BEGIN:VEVENT', 'UID:r', 'DTSTAMP:20200101T000000Z', 'SEQUENCE:2', 'SUMMARY:old', 'DESCRIPTION:keep me', 'LOCATION:Room',
    'DTSTART;TZID=Custom/Nine:20260105T100000', 'DURATION:PT1H', 'RRULE:FREQ=WEEKLY;COUNT=4',
    'ORGANIZER:mailto:boss@x.test', 'ATTENDEE;CN=Jane;PARTSTAT=ACCEPTED:mailto:jane@x.test', 'X-CUSTOM:value',
    'BEGIN:VALARM', 'ACTION:DISPLAY', 'DESCRIPTION:alarm', 'TRIGGER:-PT5M', 'END:VALARM', 'END:VEVENT',
    'BEGIN:VEVENT', 'UID:r', 'RECURRENCE-ID;TZID=Custom/Nine:20260112T100000', 'SUMMARY:moved', 'DTSTART;TZID=Custom/Nine:20260112T110000', 'DURATION:PT1H', 'END:VEVENT',
  );

  it('changes the title and keeps everything else', () => {
    const text = editICalObject(rich, { summary: 'new' });
    const after = parseICalEvent(text);
    expect(after).toMatchObject({ summary: 'new', description: 'keep me', location: 'Room', startTime: utc(2026, 1, 5, 1), endTime: utc(2026, 1, 5, 2), organizerEmail: 'boss@x.test' });
    for (const kept of ['BEGIN:VTIMEZONE', 'DTSTART;TZID=Custom/Nine:20260105T100000', 'DURATION:PT1H', 'RRULE:FREQ=WEEKLY;COUNT=4', 'ATTENDEE;CN=Jane;PARTSTAT=ACCEPTED:mailto:jane@x.test', 'X-CUSTOM:value', 'BEGIN:VALARM', 'SUMMARY:moved', 'SEQUENCE:3']) {
      expect(text).toContain(kept);
    }
    expect(text).not.toContain('DTSTAMP:20200101T000000Z');
  });

  it.each<[name: string, id: string | undefined, start: string, end: string, starts: number[], length: number]>([
    ['the third occurrence an hour later moves the series', 'u#20260119T010000Z', '2026-01-19T11:00', '2026-01-19T12:00', [5, 12, 19, 26].map((d) => utc(2026, 1, d, 2)), 3600],
    ['its end half an hour later lengthens every occurrence', 'u#20260119T010000Z', '2026-01-19T10:00', '2026-01-19T11:30', [5, 12, 19, 26].map((d) => utc(2026, 1, d, 1)), 5400],
    ['the series itself, moved by a day', undefined, '2026-01-06T10:00', '2026-01-06T11:00', [6, 13, 20, 27].map((d) => utc(2026, 1, d, 1)), 3600],
  ])('%s', (_, id, start, end, starts, length) => {
    const text = editICalObject(rich, { startTime: start, endTime: end }, id);
    const after = expandICalObject(text, 'u', utc(2026, 1, 1), utc(2026, 3, 1));
    // The override keeps its own place relative to the occurrence it names.
    const moved = starts[1]! - utc(2026, 1, 12, 1);
    expect(after.map((e) => [e.startTime, e.summary])).toEqual(starts.map((s, i) => [i === 1 ? utc(2026, 1, 12, 2) + moved : s, i === 1 ? 'moved' : 'old']));
    expect(after.filter((e) => e.summary === 'old').every((e) => e.endTime - e.startTime === length)).toBe(true);
    expect(text).toContain('RRULE:FREQ=WEEKLY;COUNT=4');
    expect(text).toContain('BEGIN:VTIMEZONE');
  });

  it('an occurrence shown at its own times changes no time of the series', () => {
    const text = editICalObject(rich, { summary: 'new', startTime: '2026-01-19T10:00', endTime: '2026-01-19T11:00' }, 'u#20260119T010000Z');
    expect(text).toContain('DTSTART;TZID=Custom/Nine:20260105T100000');
    expect(text).toContain('DURATION:PT1H');
    expect(text).toContain('RECURRENCE-ID;TZID=Custom/Nine:20260112T100000');
  });

  it('leaves unchanged times alone and removes an emptied text', () => {
    const text = editICalObject(rich, { startTime: '2026-01-05T10:00', description: '' });
    expect(text).toContain('DTSTART;TZID=Custom/Nine:20260105T100000');
    expect(parseICalEvent(text).description).toBeNull();
    expect(text).toContain('DESCRIPTION:alarm');
  });

  it('writes a text with a bare CR as one property', () => {
    const text = editICalObject(rich, { summary: 'x\rATTENDEE:mailto:e@x.test' });
    expect(unfoldICalLines(text).filter((l) => l.startsWith('ATTENDEE'))).toHaveLength(1);
    expect(parseICalEvent(text).summary).toBe('x\nATTENDEE:mailto:e@x.test');
  });
});

describe('all-day series across the clock changes', () => {
  inZone('Europe/Berlin');
  const local = (y: number, mo: number, d: number) => new Date(y, mo - 1, d).getTime() / 1000;
  it.each<[name: string, start: string, extra: string, days: [number, number, number][]]>([
    ['spring', '20270327', 'DTEND;VALUE=DATE:20270328', [[2027, 3, 27], [2027, 3, 28], [2027, 3, 29]]],
    ['autumn', '20271030', 'DURATION:P1D', [[2027, 10, 30], [2027, 10, 31], [2027, 11, 1]]],
  ])('%s: every occurrence from local midnight to the next', (_, start, extra, days) => {
    const text = vevent('SUMMARY:day', `DTSTART;VALUE=DATE:${start}`, extra, 'RRULE:FREQ=DAILY;COUNT=3');
    const events = expandICalObject(text, 'u', local(2027, 1, 1), local(2028, 1, 1));
    expect(events.map((e) => [e.startTime, e.endTime, e.isAllDay])).toEqual(days.map(([y, m, d]) => [local(y, m, d), local(y, m, d + 1), true]));
  });
});

describe('a hostile series stays bounded', () => {
  inZone('Europe/Berlin');
  const hostile = (description: number) =>
    vevent('SUMMARY:storm', 'DTSTART:20270105T080000Z', 'DURATION:PT1S', 'RRULE:FREQ=SECONDLY;COUNT=100000000', `DESCRIPTION:${'x'.repeat(description)}`);
  const bytes = (events: unknown) => JSON.stringify(events).length;

  it('a window yields what the calendar can show, texts cut, the object text within its budget', () => {
    const text = hostile(4 * DESCRIPTION_LIMIT);
    const events = expandICalObject(text, 'u', utc(2027, 1, 1), utc(2027, 2, 1));
    expect(events).toHaveLength(MAX_WINDOW_OCCURRENCES);
    expect(events.every((e) => e.description!.length === DESCRIPTION_LIMIT)).toBe(true);
    expect(events[0]!.icalData).toBe(text);
    expect(events.reduce((n, e) => n + (e.icalData?.length ?? 0), 0)).toBeLessThanOrEqual(OBJECT_TEXT_BUDGET);
  });

  it('a description ten times larger costs the listing less than twice as much', () => {
    const small = bytes(expandICalObject(hostile(4_000), 'u', utc(2027, 1, 1), utc(2027, 2, 1)));
    const large = bytes(expandICalObject(hostile(40_000), 'u', utc(2027, 1, 1), utc(2027, 2, 1)));
    expect(large / small).toBeLessThan(2);
  });

  it('an object larger than the stored limit keeps its fields, not its text', () => {
    const [event] = expandICalObject(vevent('SUMMARY:big', 'DTSTART:20270105T080000Z', `DESCRIPTION:${'y'.repeat(OBJECT_TEXT_LIMIT)}`), 'u', utc(2027, 1, 1), utc(2027, 2, 1));
    expect(event).toMatchObject({ summary: 'big', icalData: null });
    expect(event!.description).toHaveLength(DESCRIPTION_LIMIT);
  });
});
