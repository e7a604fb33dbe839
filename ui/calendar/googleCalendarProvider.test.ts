// The hosted calendar provider against the hosted fake's calendar API, over a
// real hosted-mail client (token, renewal and retries included).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../tests/servers/hosted-mail/fake';
import { GmailClient } from '../providers/hosted/gmailClient';
import { GoogleCalendarProvider, mapGoogleEvent } from './googleCalendarProvider';

// East of UTC, so a local time sent unconverted is caught.
process.env.TZ = 'Asia/Tokyo';

let fake: HostedMailFake;
let provider: GoogleCalendarProvider;
const CAL = 'team#1@group.example.com';

beforeAll(async () => {
  fake = await startHostedMailFake();
});
afterAll(async () => {
  await fake.stop();
});

beforeEach(async () => {
  await fake.reset();
  await fake.configure({ tokens: ['tok-0'] });
  await fake.calendar.setCalendars([
    { id: 'me@example.com', summary: 'Me', backgroundColor: '#123456', primary: true },
    { id: CAL, summary: 'Team' },
  ]);
  const client = new GmailClient('acc', 'client', { accessToken: 'tok-0', refreshToken: 'rt', expiresAt: 4_000_000_000 }, null, {
    apiBase: fake.apiBase,
    tokenEndpoint: fake.tokenEndpoint,
  });
  provider = new GoogleCalendarProvider('acc', async () => client);
});

const timed = (id: string, start: string, end: string, extra: Record<string, unknown> = {}) => ({
  id, summary: id, start: { dateTime: start }, end: { dateTime: end }, ...extra,
});
const eventsPath = `/calendar/v3/calendars/${encodeURIComponent(CAL)}/events`;

describe('reading', () => {
  it('lists calendars with colour and primary flag', async () => {
    expect(await provider.listCalendars()).toEqual([
      { remoteId: 'me@example.com', displayName: 'Me', color: '#123456', isPrimary: true },
      { remoteId: CAL, displayName: 'Team', color: null, isPrimary: false },
    ]);
    expect(await provider.testConnection()).toEqual({ success: true, message: 'Connected to Google Calendar' });
  });

  it('fetchEvents sends its parameters in order, reads one page, and keeps the id one encoded segment', async () => {
    await fake.calendar.setPageSize(2);
    await fake.calendar.addEvents(CAL, [
      timed('c', '2026-03-05T12:00:00Z', '2026-03-05T13:00:00Z'),
      timed('a', '2026-03-05T08:00:00Z', '2026-03-05T09:00:00Z'),
      timed('b', '2026-03-05T10:00:00Z', '2026-03-05T11:00:00Z'),
    ]);
    await fake.clearRequests();
    const events = await provider.fetchEvents(CAL, '2026-03-01T00:00:00.000Z', '2026-04-01T00:00:00.000Z');
    expect(events.map((e) => e.remoteEventId)).toEqual(['a', 'b']);
    const [req, ...more] = await fake.requests();
    expect(more).toEqual([]);
    expect(req!.path).toBe('/calendar/v3/calendars/team%231%40group.example.com/events');
    expect([...new URLSearchParams(req!.query)]).toEqual([
      ['timeMin', '2026-03-01T00:00:00.000Z'], ['timeMax', '2026-04-01T00:00:00.000Z'],
      ['singleEvents', 'true'], ['orderBy', 'startTime'], ['maxResults', '250'],
    ]);
  });

  it('a 401 renews the token once and repeats; a 429 is repeated', async () => {
    await fake.configure({ tokens: ['fresh'] });
    await fake.script({ path: eventsPath, status: 429, headers: { 'Retry-After': '0' } });
    await provider.fetchEvents(CAL, '2026-03-01T00:00:00Z', '2026-04-01T00:00:00Z');
    const seen = (await fake.requests()).map((r) => r.authorization);
    expect(seen).toEqual(['Bearer tok-0', 'Bearer tok-0', 'Bearer fake-access-1']);
    expect(await fake.tokenRequests()).toHaveLength(1);
  });

  it('a refusal carries its status for the page to read', async () => {
    await fake.script({ path: eventsPath, status: 403, body: { error: { code: 403, message: 'insufficientPermissions' } } });
    await expect(provider.fetchEvents(CAL, '2026-03-01T00:00:00Z', '2026-04-01T00:00:00Z')).rejects.toThrow(/403/);
    await fake.script({ path: '/calendar/v3/users/me/calendarList', status: 500, body: 'boom' });
    expect(await provider.testConnection()).toEqual({ success: false, message: 'Gmail API error: 500 boom' });
  });
});

describe('synchronising', () => {
  it('reads every page of the window, keeps the last token, then lists changes and cancellations', async () => {
    await fake.calendar.setPageSize(2);
    const now = Date.now();
    const iso = (days: number) => new Date(now + days * 86_400_000).toISOString();
    await fake.calendar.addEvents(CAL, ['e1', 'e2', 'e3', 'e4', 'e5'].map((id, i) => timed(id, iso(i), iso(i + 0.1))));
    await fake.clearRequests();
    const first = await provider.syncEvents(CAL, null);
    expect(first.created.map((e) => e.remoteEventId).sort()).toEqual(['e1', 'e2', 'e3', 'e4', 'e5']);
    expect(first.newSyncToken).toMatch(/^cal-sync-/);
    expect(first.fullWindow).toBeDefined();
    const queries = (await fake.requests()).map((r) => new URLSearchParams(r.query));
    expect(queries.map((q) => q.get('pageToken'))).toEqual([null, '2', '4']);
    expect(queries.every((q) => q.get('singleEvents') === 'true' && q.has('timeMin') && !q.has('syncToken'))).toBe(true);

    await fake.calendar.cancel(CAL, 'e2');
    await fake.calendar.addEvents(CAL, [timed('e6', iso(1), iso(1.1))]);
    const next = await provider.syncEvents(CAL, first.newSyncToken);
    expect(next).toMatchObject({ deletedRemoteIds: ['e2'], updated: [], newCtag: null });
    expect(next.created.map((e) => e.remoteEventId)).toEqual(['e6']);
    expect(next.fullWindow).toBeUndefined();
    expect(next.newSyncToken).not.toBe(first.newSyncToken);
  });

  it('an expired token gives the empty result without token', async () => {
    const first = await provider.syncEvents(CAL, null);
    await fake.calendar.expireTokens();
    expect(await provider.syncEvents(CAL, first.newSyncToken)).toEqual({
      created: [], updated: [], deletedRemoteIds: [], newSyncToken: null, newCtag: null,
    });
  });
});

describe('writing', () => {
  it('a timed create sends the UTC instant with the local zone', async () => {
    const zone = 'Asia/Tokyo';
    const made = await provider.createEvent(CAL, { summary: 'Lunch', startTime: '2026-03-05T12:00', endTime: '2026-03-05T13:00' });
    const [req] = await fake.requests();
    const body = JSON.parse(req!.body) as Record<string, unknown>;
    expect(body).toEqual({
      summary: 'Lunch',
      start: { dateTime: '2026-03-05T03:00:00.000Z', timeZone: zone },
      end: { dateTime: '2026-03-05T04:00:00.000Z', timeZone: zone },
    });
    expect(made.startTime).toBe(new Date(2026, 2, 5, 12).getTime() / 1000);
  });

  it('an edit sends emptied fields as empty texts and keeps the all-day form', async () => {
    const [id] = await fake.calendar.addEvents(CAL, [{ id: 'd1', summary: 'Off', description: 'x', start: { date: '2026-03-05' }, end: { date: '2026-03-06' } }]);
    await fake.clearRequests();
    const edited = await provider.updateEvent(CAL, id!, { description: '', startTime: '2026-03-05', endTime: '2026-03-07', isAllDay: true });
    expect(JSON.parse((await fake.requests())[0]!.body)).toEqual({
      description: '', start: { date: '2026-03-05' }, end: { date: '2026-03-07' },
    });
    expect(edited).toMatchObject({ isAllDay: true, description: '' });
    await provider.deleteEvent(CAL, id!);
    expect((await fake.requests())[1]).toMatchObject({ method: 'DELETE', path: `${eventsPath}/d1` });
  });
});

describe('mapGoogleEvent', () => {
  it.each<[name: string, item: Parameters<typeof mapGoogleEvent>[0], expected: Partial<ReturnType<typeof mapGoogleEvent>>]>([
    ['an all-day day ends at the next local midnight', { id: 'a', start: { date: '2026-03-05' }, end: { date: '2026-03-06' } },
      { isAllDay: true, startTime: new Date(2026, 2, 5).getTime() / 1000, endTime: new Date(2026, 2, 6).getTime() / 1000 }],
    ['a timed item, seconds rounded down, defaults filled', { id: 't', start: { dateTime: '2026-03-05T10:00:00.900Z' }, end: { dateTime: '2026-03-05T11:00:00Z' } },
      { isAllDay: false, startTime: Date.UTC(2026, 2, 5, 10) / 1000, status: 'confirmed', uid: null, attendeesJson: null }],
    ['organiser and attendees kept as given', { id: 'o', organizer: { email: 'o@x' }, attendees: [{ email: 'p@x' }], start: { date: '2026-01-01' }, end: { date: '2026-01-02' } },
      { organizerEmail: 'o@x', attendeesJson: '[{"email":"p@x"}]' }],
  ])('%s', (_, item, expected) => {
    expect(mapGoogleEvent(item)).toMatchObject(expected);
  });
});
