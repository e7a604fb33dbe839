// @vitest-environment jsdom
// The calendar pass over the tests' own Radicale and the real store: what
// each pass asks the server for, and what the store holds after it.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nativeFetch } from '../shell/http';
import type { AccountRow } from '../store/accounts';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog } from '../store/testing/host';
import { insertRow } from '../store/testing/seed';
import { CalDavClient } from './caldav/davClient';
import { readStateToken, stateToken } from './caldavProvider';
import { getCalendarsForAccount } from './calendarStore';
import { syncAccountCalendars } from './calendarSync';
import { setCalendarAccountSource } from './registry';
import { useRadicale } from './testing/radicalePeer';

const peer = useRadicale();
const A = 'cal-acc';
const auth = `Basic ${btoa('alice:secret')}`;
const day = 86_400_000;
const workUrl = () => `${peer().url}alice/work/`;
const stamp = (d: Date) => d.toISOString().replace(/\.\d{3}/, '').replace(/[-:]/g, '');
const put: string[] = [];

function object(uid: string, at: Date, summary: string, rrule?: string): string {
  return ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Another Client//EN', 'BEGIN:VEVENT', `UID:${uid}`, `DTSTAMP:${stamp(at)}`,
    `DTSTART:${stamp(at)}`, `DTEND:${stamp(new Date(at.getTime() + 3_600_000))}`, `SUMMARY:${summary}`, ...(rrule ? [`RRULE:${rrule}`] : []),
    'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n');
}

async function send(method: 'PUT' | 'DELETE', name: string, text?: string): Promise<void> {
  const answer = await nativeFetch(`${workUrl()}${name}`, { method, headers: { Authorization: auth, 'Content-Type': 'text/calendar; charset=utf-8' }, body: text });
  expect(answer.status).toBeLessThan(300);
  if (method === 'PUT' && !put.includes(name)) put.push(name);
  if (method === 'DELETE') put.splice(put.indexOf(name) >>> 0, 1);
}

// The REPORTs of a pass, by what they ask for.
let reports: string[] = [];
beforeAll(async () => {
  await runMigrations(quietLog);
  const account = { id: A, email: 'alice@example.test', provider: 'caldav', calendar_provider: 'caldav', caldav_url: peer().url, caldav_username: 'alice', caldav_password: 'secret' } as AccountRow;
  await insertRow(await getDb(), 'accounts', { id: A, email: account.email, provider: 'caldav' });
  setCalendarAccountSource(async (id) => (id === A ? account : null));
  const report = CalDavClient.prototype.report;
  vi.spyOn(CalDavClient.prototype, 'report').mockImplementation(function (this: CalDavClient, url: string, body: string, depth?: '0' | '1') {
    const hrefs = [...body.matchAll(/<d:href>[^<]*\/([^/<]+)<\/d:href>/g)].map((m) => m[1]);
    reports.push(body.includes('calendar-multiget') ? `multiget ${hrefs.join(' ')}` : body.includes('calendar-data') ? 'query with data' : 'query of ETags');
    return report.call(this, url, body, depth);
  });
}, 30_000);

beforeEach(async () => {
  for (const name of put.splice(0)) await send('DELETE', name);
  // Its events go with it.
  await (await getDb()).execute('DELETE FROM calendars', []);
  setCalendarAccountSource(async (id) => (id === A ? ({ id: A, email: 'alice@example.test', provider: 'caldav', calendar_provider: 'caldav', caldav_url: peer().url, caldav_username: 'alice', caldav_password: 'secret' } as AccountRow) : null));
  reports = [];
});
afterEach(() => {
  reports = [];
});

const rows = async () =>
  (await (await getDb()).select<{ id: string; remote_event_id: string; summary: string; updated_at: number }>(
    'SELECT id, remote_event_id, summary, updated_at FROM calendar_events ORDER BY remote_event_id', [],
  )).map((r) => ({ ...r, remote_event_id: r.remote_event_id.slice(workUrl().length) }));
async function pass(): Promise<string[]> {
  reports = [];
  const warn = vi.spyOn(console, 'warn');
  await syncAccountCalendars(A);
  expect(warn).not.toHaveBeenCalled();
  warn.mockRestore();
  return reports;
}

describe('the calendar pass on Radicale', () => {
  it('with nothing changed asks for no event; a change elsewhere is read alone, a deletion elsewhere is applied', async () => {
    const soon = (days: number) => new Date(Math.floor(Date.now() / 3_600_000) * 3_600_000 + days * day);
    await send('PUT', 'one.ics', object('one', soon(2), 'One'));
    await send('PUT', 'two.ics', object('two', soon(3), 'Two'));
    await send('PUT', 'weekly.ics', object('weekly', soon(1), 'Weekly', 'FREQ=WEEKLY;COUNT=3'));
    expect(await pass()).toEqual(['query with data']);
    const first = await rows();
    expect(first.map((r) => `${r.remote_event_id.replace(/#.*/, '#…')}:${r.summary}`)).toEqual(['one.ics:One', 'two.ics:Two', 'weekly.ics#…:Weekly', 'weekly.ics#…:Weekly', 'weekly.ics#…:Weekly']);

    expect(await pass()).toEqual([]);
    expect(await rows()).toEqual(first);

    await send('PUT', 'one.ics', object('one', soon(2), 'One renamed'));
    await send('DELETE', 'two.ics');
    expect(await pass()).toEqual(['query of ETags', 'multiget one.ics']);
    const after = await rows();
    expect(after.map((r) => r.summary)).toEqual(['One renamed', 'Weekly', 'Weekly', 'Weekly']);
    // The series was left alone: the same rows, not written again.
    expect(after.slice(1)).toEqual(first.slice(2));
  }, 30_000);

  it('once the window has moved, a series is read again and regains a missing occurrence; a single event is not', async () => {
    const soon = (days: number) => new Date(Math.floor(Date.now() / 3_600_000) * 3_600_000 + days * day);
    await send('PUT', 'single.ics', object('single', soon(2), 'Single'));
    await send('PUT', 'long.ics', object('long', soon(1), 'Long', 'FREQ=WEEKLY;COUNT=80'));
    await pass();
    const stored = await rows();
    const db = await getDb();
    // An occurrence the store lacks, as one at the far end of a window that
    // has since moved on would be.
    await db.execute('DELETE FROM calendar_events WHERE id = $1', [stored[10]!.id]);
    const [calendar] = await getCalendarsForAccount(A);
    const last = readStateToken(calendar!.sync_token)!;
    await db.execute('UPDATE calendars SET sync_token = $1', [stateToken({ start: last.start - 86_400, end: last.end - 86_400 }, last.tag)]);
    expect(await pass()).toEqual(['query of ETags', 'multiget long.ics']);
    expect((await rows()).map((r) => r.remote_event_id)).toEqual(stored.map((r) => r.remote_event_id));
  }, 30_000);
});
