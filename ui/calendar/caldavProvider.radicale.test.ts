// @vitest-environment jsdom
// The CalDAV provider against the tests' own Radicale through the shell's
// HTTP facility; what the server stores is read back by python3-icalendar.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';
import { nativeFetch } from '../shell/http';
import type { AccountRow } from '../store/accounts';
import { CalDavCalendarProvider } from './caldavProvider';
import { remoteIdsGone } from './syncWindow';
import { CalDavClient } from './caldav/davClient';
import { useCalDavPeers } from './caldav/testing/caldavPeers';

const peers = useCalDavPeers();
const PEER = resolve(dirname(fileURLToPath(import.meta.url)), 'testing/icalendar_peer.py');
const auth = `Basic ${btoa('alice:secret')}`;

interface PeerEvent {
  prodid: string;
  uid: string;
  summary: string | null;
  dtstart: string | null;
  dtstartUtc: boolean;
  attendees: string[];
  organizer: string | null;
  rrule: string | null;
  recurrenceId: string | null;
  alarms: number;
}

const workDir = () => join(peers().radicaleDir, 'collections/collection-root/alice/work');
const stored = (name: string): { timezones: string[]; events: PeerEvent[] } =>
  JSON.parse(execFileSync('/usr/bin/python3', [PEER, 'read', join(workDir(), name)], { encoding: 'utf8' }));

const account = (password = 'secret'): AccountRow =>
  ({ id: 'cal-1', email: 'alice@example.test', provider: 'caldav', calendar_provider: 'caldav', caldav_url: peers().radicaleUrl, caldav_username: 'alice', caldav_password: password }) as AccountRow;
const provider = (password?: string) => new CalDavCalendarProvider('cal-1', async () => account(password));
const workUrl = () => `${peers().radicaleUrl}alice/work/`;
const day = 86_400_000;
const iso = (ms: number) => new Date(ms).toISOString();

async function put(url: string, text: string): Promise<void> {
  const answer = await nativeFetch(url, { method: 'PUT', headers: { Authorization: auth, 'Content-Type': 'text/calendar; charset=utf-8' }, body: text });
  expect(answer.status).toBeLessThan(300);
}

describe('CalDavCalendarProvider on Radicale', () => {
  it('logs in through the well-known address and lists both calendars', async () => {
    const made = await nativeFetch(`${peers().radicaleUrl}alice/zz-second/`, {
      method: 'MKCALENDAR',
      headers: { Authorization: auth },
    });
    expect(made.status).toBe(201);
    const calendars = await provider().listCalendars();
    // Radicale names a collection without a display name by its path.
    expect(calendars.sort((x, y) => x.remoteId.localeCompare(y.remoteId)).map((c) => [c.remoteId, c.displayName])).toEqual([
      [workUrl(), 'Work'],
      [`${peers().radicaleUrl}alice/zz-second/`, 'alice/zz-second'],
    ]);
    expect(calendars.filter((c) => c.isPrimary)).toHaveLength(1);
    expect(await provider().testConnection()).toEqual({ success: true, message: 'Connected — found 2 calendars' });
    const refused = await provider('wrong').testConnection();
    expect(refused).toEqual({ success: false, message: 'Authentication failed — check your username and password' });
  }, 30_000);

  it.each<[typed: string, context: string]>([
    ['', ''],
    ['alice/work/', ''],
  ])('from the typed address %j the principal is found where "/.well-known/caldav" leads', async (typed, context) => {
    const client = new CalDavClient(`${peers().radicaleUrl}${typed}`, { username: 'alice', password: 'secret' });
    expect(await client.login()).toEqual({
      contextUrl: `${peers().radicaleUrl}${context}`,
      principalUrl: `${peers().radicaleUrl}alice/`,
      homeUrl: `${peers().radicaleUrl}alice/`,
    });
  }, 30_000);

  it('creates, reads, edits and deletes an event', async () => {
    const p = provider();
    const start = Date.UTC(2027, 0, 10, 9, 30);
    const created = await p.createEvent(workUrl(), { summary: 'x\rATTENDEE:mailto:e@x.test', startTime: iso(start), endTime: iso(start + 3_600_000) });
    const name = created.remoteEventId.slice(workUrl().length);
    expect(name).toMatch(/^[0-9a-f-]{36}\.ics$/);
    expect(created.etag).toBeNull();
    const [back] = stored(name).events;
    expect(back).toMatchObject({ prodid: '-//Orvalix//CalDAV Client//EN', uid: name.replace('.ics', ''), dtstart: '20270110T093000Z', dtstartUtc: true, summary: 'x\nATTENDEE:mailto:e@x.test', attendees: [] });

    const listed = await p.fetchEvents(workUrl(), iso(start - day), iso(start + day));
    expect(listed).toHaveLength(1);
    expect(listed[0]).toMatchObject({ remoteEventId: created.remoteEventId, startTime: start / 1000, etag: expect.stringMatching(/.+/) });

    // A create never replaces an object that already has its name.
    const uuid = name.replace('.ics', '') as `${string}-${string}-${string}-${string}-${string}`;
    const again = vi.spyOn(crypto, 'randomUUID').mockReturnValue(uuid);
    try {
      await expect(p.createEvent(workUrl(), { summary: 'clash', startTime: iso(start), endTime: iso(start + 60_000) })).rejects.toThrow(/PUT .* failed: 412/);
    } finally {
      again.mockRestore();
    }
    expect(stored(name).events[0].summary).toBe('x\nATTENDEE:mailto:e@x.test');

    await expect(p.updateEvent(workUrl(), created.remoteEventId, { summary: 'stale' }, '"not-the-etag"')).rejects.toThrow(/412/);
    const changed = await p.updateEvent(workUrl(), created.remoteEventId, { summary: 'Renamed' }, listed[0].etag);
    expect(changed.summary).toBe('Renamed');
    expect(stored(name).events[0].summary).toBe('Renamed');

    const [current] = await p.fetchEvents(workUrl(), iso(start - day), iso(start + day));
    await expect(p.deleteEvent(workUrl(), created.remoteEventId, '"not-the-etag"')).rejects.toThrow(/412/);
    await p.deleteEvent(workUrl(), created.remoteEventId, current.etag);
    expect(readdirSync(workDir())).not.toContain(name);
    await expect(p.updateEvent(workUrl(), created.remoteEventId, { summary: 'gone' })).rejects.toThrow('Event not found on server');
  }, 30_000);

  it("changes only the title of another client's series and keeps the rest", async () => {
    const p = provider();
    const uid = 'rich-series';
    const text = execFileSync('/usr/bin/python3', [PEER, 'rich', uid], { encoding: 'utf8' });
    const url = `${workUrl()}${uid}.ics`;
    await put(url, text);
    const before = stored(`${uid}.ics`);
    const from = Date.now();
    const occurrences = await p.fetchEvents(workUrl(), iso(from), iso(from + 40 * day));
    expect(occurrences.map((e) => e.summary)).toEqual(['Planning', 'Planning (moved)', 'Planning', 'Planning']);
    expect(new Set(occurrences.map((e) => e.remoteEventId)).size).toBe(4);
    expect(occurrences.every((e) => e.remoteEventId.startsWith(`${url}#`) && /#\d{8}T\d{6}Z$/.test(e.remoteEventId))).toBe(true);

    await p.updateEvent(workUrl(), occurrences[2].remoteEventId, { summary: 'Planning, revised' }, occurrences[2].etag);
    const after = stored(`${uid}.ics`);
    expect(after.timezones).toEqual(before.timezones);
    expect(after.events).toEqual([{ ...before.events[0], summary: 'Planning, revised' }, before.events[1]]);
  }, 30_000);

  it('shows each day of a daily series; deleting one deletes the object; the window listing lacks it', async () => {
    const p = provider();
    const from = new Date();
    const first = new Date(from.getFullYear(), from.getMonth(), from.getDate() + 3, 8);
    const stamp = (d: Date) => d.toISOString().replace(/\.\d{3}/, '').replace(/[-:]/g, '');
    const text = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Another Client//EN', 'BEGIN:VEVENT', 'UID:daily-three', `DTSTAMP:${stamp(from)}`, 'SUMMARY:Daily', `DTSTART:${stamp(first)}`, 'DURATION:PT30M', 'RRULE:FREQ=DAILY;COUNT=3', 'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n');
    const url = `${workUrl()}daily-three.ics`;
    await put(url, text);
    const sync = await p.syncEvents(workUrl());
    const daily = sync.created.filter((e) => e.uid === 'daily-three');
    expect(daily.map((e) => e.startTime)).toEqual([0, 1, 2].map((i) => first.getTime() / 1000 + i * 86_400));
    expect(daily.every((e) => e.endTime - e.startTime === 1800)).toBe(true);
    expect(sync.fullWindow!.start).toBeLessThan(first.getTime() / 1000);
    expect(sync.fullWindow!.end).toBeGreaterThan(first.getTime() / 1000);

    await p.deleteEvent(workUrl(), daily[1].remoteEventId, daily[1].etag);
    expect(readdirSync(workDir())).not.toContain('daily-three.ics');
    expect((await p.syncEvents(workUrl())).created.filter((e) => e.uid === 'daily-three')).toEqual([]);
  }, 30_000);

  it("names the events another client deleted once the window is listed again", async () => {
    const p = provider();
    const at = new Date(Date.now() + 5 * day);
    const stamp = (d: Date) => d.toISOString().replace(/\.\d{3}/, '').replace(/[-:]/g, '');
    const url = `${workUrl()}other-client.ics`;
    await put(url, ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Another Client//EN', 'BEGIN:VEVENT', 'UID:other-client', `DTSTAMP:${stamp(at)}`, `DTSTART:${stamp(at)}`, 'SUMMARY:Gone soon', 'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n'));
    const first = await p.syncEvents(workUrl());
    const kept = first.created.map((e) => ({ remoteEventId: e.remoteEventId, startTime: e.startTime, endTime: e.endTime }));
    expect(kept.map((e) => e.remoteEventId)).toContain(url);
    const removed = await nativeFetch(url, { method: 'DELETE', headers: { Authorization: auth } });
    expect(removed.status).toBeLessThan(300);
    expect(remoteIdsGone(kept, await p.syncEvents(workUrl()))).toEqual([url]);
  }, 30_000);

  it.each<[typed: string, target: string, refused: boolean]>([
    ['https://dav.example.test/', 'http://evil.test/a.ics', true],
    ['https://dav.example.test/', 'http://dav.example.test/a.ics', true],
    ['http://dav.example.test/', 'http://other.example.test/a.ics', true],
    ['http://dav.example.test/', 'http://dav.example.test/a.ics', false],
    ['https://dav.example.test/', 'http://127.0.0.1:1/a.ics', false],
  ])('typed %s: the password to %s refused: %s', async (typed, target, refused) => {
    const client = new CalDavClient(typed, { username: 'alice', password: 'secret' });
    const outcome = await client.deleteObject(target, null).then(
      () => 'sent',
      (e: unknown) => (e instanceof Error ? e.message : String(e)),
    );
    if (refused) expect(outcome).toBe(`Refusing to send the password in clear to ${target}`);
    else expect(outcome).not.toMatch(/^Refusing/);
  }, 30_000);
});
