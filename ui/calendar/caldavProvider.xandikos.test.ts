// @vitest-environment jsdom
// The create, edit and delete cycle of the CalDAV provider against the
// stricter Xandikos, through the shell's HTTP facility.
import { describe, expect, it } from 'vitest';
import type { AccountRow } from '../store/accounts';
import { CalDavCalendarProvider } from './caldavProvider';
import { useXandikos } from './testing/xandikosPeer';

const server = useXandikos();
const day = 86_400_000;
const iso = (ms: number) => new Date(ms).toISOString();

describe('CalDavCalendarProvider on Xandikos', () => {
  it('lists, creates, edits and deletes', async () => {
    const p = new CalDavCalendarProvider('x-1', async () =>
      ({ id: 'x-1', email: 'user@example.test', provider: 'caldav', calendar_provider: 'caldav', caldav_url: server().url, caldav_username: 'user', caldav_password: 'any' }) as AccountRow);
    const calendars = await p.listCalendars();
    expect(calendars.map((c) => c.remoteId)).toContain(server().calendarUrl);
    const cal = server().calendarUrl;

    const start = Date.UTC(2027, 1, 3, 14);
    const created = await p.createEvent(cal, { summary: 'Review, part 1', description: 'line one\nline two', startTime: iso(start), endTime: iso(start + 1_800_000), attendees: [{ email: 'jane@example.test' }] });
    const [listed] = await p.fetchEvents(cal, iso(start - day), iso(start + day));
    expect(listed).toMatchObject({ remoteEventId: created.remoteEventId, summary: 'Review, part 1', description: 'line one\nline two', startTime: start / 1000, endTime: start / 1000 + 1800 });
    expect(JSON.parse(listed.attendeesJson ?? '[]')).toEqual([{ email: 'jane@example.test' }]);

    await expect(p.updateEvent(cal, created.remoteEventId, { summary: 'stale' }, '"stale-etag"')).rejects.toThrow(/412/);
    await p.updateEvent(cal, created.remoteEventId, { summary: 'Review', location: 'Room 4' }, listed.etag);
    const [changed] = await p.fetchEvents(cal, iso(start - day), iso(start + day));
    expect(changed).toMatchObject({ summary: 'Review', location: 'Room 4', description: 'line one\nline two' });
    expect(changed.etag).not.toBe(listed.etag);
    expect(JSON.parse(changed.attendeesJson ?? '[]')).toEqual([{ email: 'jane@example.test' }]);

    await p.deleteEvent(cal, created.remoteEventId, changed.etag);
    expect(await p.fetchEvents(cal, iso(start - day), iso(start + day))).toEqual([]);
  }, 60_000);
});
