// The calendar provider for CalDAV accounts: the client is made from the
// account row on first use and kept; events are read and written as whole
// calendar objects, and a series is shown one event per occurrence.
import { getAccount, type AccountRow } from '../store/accounts';
import { CalDavClient, type CalDavCalendar, type CalDavObject } from './caldav/davClient';
import { buildICalEvent, editICalObject, expandICalObject, objectUrlOf, parseEventInputTime, parseICalEvent } from './ical';
import type {
  CalendarEventChanges,
  CalendarEventInput,
  CalendarProvider,
  CalendarSyncResult,
  ConnectionTestResult,
  RemoteCalendar,
  RemoteCalendarEvent,
} from './types';

export type AccountSource = (accountId: string) => Promise<AccountRow | null>;

const errorText = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : '');
const plural = (n: number) => (n === 1 ? '' : 's');

// The synchronisation window: 90 days back to one year ahead, in local
// calendar days.
export function syncWindow(now = new Date()): { start: Date; end: Date } {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 90);
  const end = new Date(now.getFullYear() + 1, now.getMonth(), now.getDate());
  return { start, end };
}

// The event calendars in the server's order, an unnamed one named by its
// place among them; the first is the primary one.
export function toRemoteCalendars(collections: CalDavCalendar[]): RemoteCalendar[] {
  return collections
    .filter((c) => c.components.length === 0 || c.components.includes('VEVENT'))
    .map((c, i) => ({ remoteId: c.url, displayName: c.displayName ?? `Calendar ${i + 1}`, color: c.color, isPrimary: i === 0 }));
}

export class CalDavCalendarProvider implements CalendarProvider {
  readonly type = 'caldav' as const;
  private client: Promise<{ client: CalDavClient; homeUrl: string }> | null = null;

  constructor(
    readonly accountId: string,
    private readonly accounts: AccountSource = (id) => getAccount(id),
  ) {}

  private connect(): Promise<{ client: CalDavClient; homeUrl: string }> {
    this.client ??= (async () => {
      const account = await this.accounts(this.accountId);
      if (!account) throw new Error('Account not found');
      if (!account.caldav_url || !account.caldav_password) throw new Error('CalDAV credentials not configured');
      const client = new CalDavClient(account.caldav_url, { username: account.caldav_username || account.email, password: account.caldav_password });
      const { homeUrl } = await client.login();
      return { client, homeUrl };
    })().catch((error: unknown) => {
      this.client = null;
      throw error;
    });
    return this.client;
  }

  async listCalendars(): Promise<RemoteCalendar[]> {
    const { client, homeUrl } = await this.connect();
    return toRemoteCalendars(await client.fetchCalendars(homeUrl));
  }

  private expand(objects: CalDavObject[], start: Date, end: Date): RemoteCalendarEvent[] {
    const from = Math.floor(start.getTime() / 1000);
    const to = Math.floor(end.getTime() / 1000);
    return objects.flatMap((o) => {
      if (!o.data) return [];
      try {
        return expandICalObject(o.data, o.url, from, to).map((e) => ({ ...e, etag: o.etag }));
      } catch (error) {
        throw new Error(`${o.url}: ${errorText(error)}`);
      }
    });
  }

  async fetchEvents(calendarRemoteId: string, rangeStart: string, rangeEnd: string): Promise<RemoteCalendarEvent[]> {
    const { client } = await this.connect();
    const start = parseEventInputTime(rangeStart);
    const end = parseEventInputTime(rangeEnd);
    return this.expand(await client.calendarQuery(calendarRemoteId, start, end), start, end);
  }

  async createEvent(calendarRemoteId: string, input: CalendarEventInput): Promise<RemoteCalendarEvent> {
    const { client } = await this.connect();
    const uid = crypto.randomUUID();
    const text = buildICalEvent(input, uid);
    const url = `${calendarRemoteId.endsWith('/') ? calendarRemoteId : `${calendarRemoteId}/`}${uid}.ics`;
    await client.putObject(url, text, { ifNoneMatch: true });
    return parseICalEvent(text, url);
  }

  async updateEvent(calendarRemoteId: string, eventRemoteId: string, changes: CalendarEventChanges, etag?: string | null): Promise<RemoteCalendarEvent> {
    const { client } = await this.connect();
    const url = objectUrlOf(eventRemoteId);
    const [current] = await client.multiget(calendarRemoteId, [url]);
    if (!current?.data) throw new Error('Event not found on server');
    const text = editICalObject(current.data, changes);
    await client.putObject(url, text, { ifMatch: etag ?? current.etag });
    return parseICalEvent(text, url);
  }

  async deleteEvent(_calendarRemoteId: string, eventRemoteId: string, etag?: string | null): Promise<void> {
    const { client } = await this.connect();
    await client.deleteObject(objectUrlOf(eventRemoteId), etag ?? null);
  }

  async syncEvents(calendarRemoteId: string): Promise<CalendarSyncResult> {
    const { client } = await this.connect();
    const { start, end } = syncWindow();
    const created = this.expand(await client.calendarQuery(calendarRemoteId, start, end), start, end);
    return {
      created,
      updated: [],
      deletedRemoteIds: [],
      newSyncToken: null,
      newCtag: null,
      fullWindow: { start: Math.floor(start.getTime() / 1000), end: Math.floor(end.getTime() / 1000) },
    };
  }

  async testConnection(): Promise<ConnectionTestResult> {
    try {
      const n = (await this.listCalendars()).length;
      return { success: true, message: `Connected — found ${n} calendar${plural(n)}` };
    } catch (error) {
      this.client = null;
      return { success: false, message: errorText(error) || 'Connection failed' };
    }
  }
}
