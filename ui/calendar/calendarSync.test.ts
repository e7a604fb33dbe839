// The calendar pass over the real store and the hosted fake's calendar API.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../tests/servers/hosted-mail/fake';
import { GmailClient } from '../providers/hosted/gmailClient';
import type { AccountRow } from '../store/accounts';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { insertRow } from '../store/testing/seed';
import { getCalendarsForAccount, getEventsInRange, setCalendarVisibility } from './calendarStore';
import { CALENDAR_SYNC_DONE, syncAccountCalendars } from './calendarSync';
import { GoogleCalendarProvider } from './googleCalendarProvider';
import { setCalendarAccountSource, setHostedCalendarFactory } from './registry';

useStoreHost();

const A = 'acc';
let fake: HostedMailFake;
let provider: GoogleCalendarProvider;

beforeAll(async () => {
  // The pass raises its event on the window; an event target stands in.
  vi.stubGlobal('window', new EventTarget());
  await runMigrations(quietLog);
  fake = await startHostedMailFake();
});
afterAll(async () => {
  setHostedCalendarFactory(null);
  setCalendarAccountSource(null);
  await fake.stop();
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await insertRow(db, 'accounts', { id: A, email: 'me@example.com', provider: 'gmail_api' });
  await fake.reset();
  await fake.calendar.setCalendars([
    { id: 'me@example.com', summary: 'Me', primary: true },
    { id: 'team', summary: 'Team' },
  ]);
  const client = new GmailClient(A, 'c', { accessToken: 't', refreshToken: 'r', expiresAt: 4_000_000_000 }, null, {
    apiBase: fake.apiBase, tokenEndpoint: fake.tokenEndpoint,
  });
  provider = new GoogleCalendarProvider(A, async () => client);
  setCalendarAccountSource(async (id) => (id === A ? ({ id: A, provider: 'gmail_api' } as AccountRow) : null));
  setHostedCalendarFactory(() => provider);
});

const soon = (days: number) => new Date(Date.now() + days * 86_400_000).toISOString();
const item = (id: string, day: number) => ({ id, summary: id, start: { dateTime: soon(day) }, end: { dateTime: soon(day + 0.05) } });
const stored = async () => (await getEventsInRange(A, 0, 2 ** 31)).map((e) => `${e.google_event_id}@${e.calendar_id === null ? '-' : 'cal'}`).sort();
const tokens = async () => Object.fromEntries((await getCalendarsForAccount(A)).map((c) => [c.remote_id, c.sync_token]));

describe('the calendar pass', () => {
  it('stores calendars and events, applies cancellations, and raises its event', async () => {
    await fake.calendar.addEvents('me@example.com', [item('a', 1), item('b', 2)]);
    await fake.calendar.addEvents('team', [item('t', 3)]);
    const done = vi.fn();
    window.addEventListener(CALENDAR_SYNC_DONE, done);
    await syncAccountCalendars(A);
    expect(await stored()).toEqual(['a@cal', 'b@cal', 't@cal']);
    expect(done).toHaveBeenCalledTimes(1);
    await fake.calendar.cancel('me@example.com', 'a');
    await syncAccountCalendars(A);
    expect(await stored()).toEqual(['b@cal', 't@cal']);
    window.removeEventListener(CALENDAR_SYNC_DONE, done);
  });

  it('an expired token is cleared, and the pass after it reads the window and stores a fresh token', async () => {
    await syncAccountCalendars(A);
    const first = await tokens();
    expect(first['team']).toMatch(/^cal-sync-/);
    await fake.calendar.expireTokens();
    await syncAccountCalendars(A);
    expect(await tokens()).toEqual({ 'me@example.com': null, team: null });
    await fake.calendar.addEvents('team', [item('late', 1)]);
    await fake.clearRequests();
    await syncAccountCalendars(A);
    const fresh = await tokens();
    expect(fresh['team']).toMatch(/^cal-sync-/);
    expect(fresh['team']).not.toBe(first['team']);
    const teamQuery = (await fake.requests()).find((r) => r.path.includes('/team/'))!.query;
    expect(new URLSearchParams(teamQuery).has('syncToken')).toBe(false);
    expect(await stored()).toEqual(['late@cal']);
  });

  it('a listing of the whole window removes stored events it lacks; rows without calendar stay', async () => {
    await fake.calendar.addEvents('team', [item('keep', 1), item('drop', 2)]);
    await syncAccountCalendars(A);
    await insertRow(await getDb(), 'calendar_events', { id: 'old', account_id: A, google_event_id: 'legacy', start_time: Math.floor(Date.now() / 1000), end_time: Math.floor(Date.now() / 1000) + 60 });
    // A server that lost its change log: the token is refused, and only the
    // full listing after it shows the event missing.
    await fake.reset();
    await fake.calendar.setCalendars([{ id: 'me@example.com', summary: 'Me', primary: true }, { id: 'team', summary: 'Team' }]);
    await fake.calendar.addEvents('team', [item('keep', 1)]);
    await syncAccountCalendars(A);
    await syncAccountCalendars(A);
    expect(await stored()).toEqual(['keep@cal', 'legacy@-']);
  });

  it('a hidden calendar is not synchronised; one failing calendar does not stop the next', async () => {
    await syncAccountCalendars(A);
    const team = (await getCalendarsForAccount(A)).find((c) => c.remote_id === 'team')!;
    await setCalendarVisibility(team.id, false);
    await fake.calendar.addEvents('team', [item('hidden', 1)]);
    await fake.calendar.addEvents('me@example.com', [item('mine', 1)]);
    await syncAccountCalendars(A);
    expect(await stored()).toEqual(['mine@cal']);
    await setCalendarVisibility(team.id, true);
    await fake.script({ path: '/calendar/v3/calendars/me%40example.com/events', status: 500, body: 'down' });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await syncAccountCalendars(A);
    expect(warn.mock.calls[0]![0]).toBe('[syncManager] Calendar sync failed for Me:');
    warn.mockRestore();
    expect(await stored()).toEqual(['hidden@cal', 'mine@cal']);
  });

  it('a full listing writes only what changed: a new ETag or new times', async () => {
    const base = { uid: null, description: null, location: null, isAllDay: false, status: 'confirmed', organizerEmail: null, attendeesJson: null, htmlLink: null, icalData: null };
    let listing: { remoteEventId: string; etag: string; summary: string; startTime: number; endTime: number }[] = [];
    const now = Math.floor(Date.now() / 1000);
    setHostedCalendarFactory(() => ({
      ...provider,
      type: 'caldav',
      listCalendars: async () => [{ remoteId: '/w/', displayName: 'W', color: null, isPrimary: true }],
      syncEvents: async () => ({
        created: listing.map((e) => ({ ...base, ...e })), updated: [], deletedRemoteIds: [], newSyncToken: null, newCtag: null,
        fullWindow: { start: now - 86_400, end: now + 86_400 },
      }),
    }) as unknown as GoogleCalendarProvider);
    const summaries = async () => (await getEventsInRange(A, 0, 2 ** 31)).map((e) => `${e.google_event_id}:${e.summary}`).sort();
    listing = [
      { remoteEventId: 'same', etag: '"1"', summary: 'one', startTime: now, endTime: now + 60 },
      { remoteEventId: 'etag', etag: '"1"', summary: 'one', startTime: now, endTime: now + 60 },
      { remoteEventId: 'moved', etag: '"1"', summary: 'one', startTime: now, endTime: now + 60 },
    ];
    await syncAccountCalendars(A);
    // The texts change in every row; only rows whose ETag or times changed
    // are written, so an unchanged ETag keeps the stored text.
    listing = [
      { remoteEventId: 'same', etag: '"1"', summary: 'two', startTime: now, endTime: now + 60 },
      { remoteEventId: 'etag', etag: '"2"', summary: 'two', startTime: now, endTime: now + 60 },
      { remoteEventId: 'moved', etag: '"1"', summary: 'two', startTime: now + 60, endTime: now + 120 },
    ];
    await syncAccountCalendars(A);
    expect(await summaries()).toEqual(['etag:two', 'moved:two', 'same:one']);
  });

  it('objects the provider reports held stay as stored; the rest of the window is replaced by the listing', async () => {
    const base = { uid: null, description: null, location: null, isAllDay: false, status: 'confirmed', organizerEmail: null, attendeesJson: null, htmlLink: null, icalData: null };
    const now = Math.floor(Date.now() / 1000);
    const at = (remoteEventId: string, etag: string, summary: string, offset = 0) => ({ ...base, remoteEventId, etag, summary, startTime: now + offset, endTime: now + offset + 60 });
    let result: { created: ReturnType<typeof at>[]; unchangedObjectIds?: string[] } = { created: [] };
    const asked: unknown[] = [];
    setHostedCalendarFactory(() => ({
      ...provider,
      type: 'caldav',
      listCalendars: async () => [{ remoteId: '/w/', displayName: 'W', color: null, isPrimary: true }],
      syncEvents: async (_id: string, token: string | null, stored?: (start: number, end: number) => Promise<ReadonlyMap<string, unknown>>) => {
        asked.push({ token, stored: stored ? Object.fromEntries(await stored(now - 86_400, now + 86_400)) : null });
        return { ...result, updated: [], deletedRemoteIds: [], newSyncToken: `t${asked.length}`, newCtag: null, fullWindow: { start: now - 86_400, end: now + 86_400 } };
      },
    }) as unknown as GoogleCalendarProvider);
    const summaries = async () => (await getEventsInRange(A, 0, 2 ** 31)).map((e) => `${e.google_event_id}:${e.summary}`).sort();
    result = { created: [at('/w/s.ics#1', '"s"', 'series'), at('/w/s.ics#2', '"s"', 'series', 600), at('/w/one.ics', '"1"', 'one'), at('/w/odd.ics#1', '"a"', 'odd'), at('/w/odd.ics#2', '"b"', 'odd', 600)] };
    await syncAccountCalendars(A);
    // Held: the series, by its object id; "one.ics" is neither held nor
    // listed again, so it is gone; the listed object is written.
    result = { created: [at('/w/new.ics', '"n"', 'new')], unchangedObjectIds: ['/w/s.ics', '/w/odd.ics'] };
    await syncAccountCalendars(A);
    expect(await summaries()).toEqual(['/w/new.ics:new', '/w/odd.ics#1:odd', '/w/odd.ics#2:odd', '/w/s.ics#1:series', '/w/s.ics#2:series']);
    // What the provider is offered of the store: by object, a series marked,
    // an object whose rows disagree on the version offered without one.
    expect(asked[1]).toEqual({
      token: 't1',
      stored: {
        '/w/s.ics': { etag: '"s"', series: true },
        '/w/one.ics': { etag: '"1"', series: false },
        '/w/odd.ics': { etag: null, series: true },
      },
    });
  });

  it('an account without calendar source does nothing and raises nothing', async () => {
    setCalendarAccountSource(async () => ({ id: A, provider: 'imap' }) as AccountRow);
    const done = vi.fn();
    window.addEventListener(CALENDAR_SYNC_DONE, done);
    await syncAccountCalendars(A);
    window.removeEventListener(CALENDAR_SYNC_DONE, done);
    expect(done).not.toHaveBeenCalled();
    expect(await getCalendarsForAccount(A)).toEqual([]);
  });
});
