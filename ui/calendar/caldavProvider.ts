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
  StoredObjects,
  StoredObjectsReader,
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

// A calendar's stored state, as the pass keeps it between passes: the
// window its rows were listed for and the collection's change tag then.
export function stateToken(window: { start: number; end: number }, tag: string | null): string {
  return `${window.start}-${window.end} ${tag ?? ''}`;
}

export function readStateToken(token: string | null | undefined): { start: number; end: number; tag: string } | null {
  const m = /^(\d+)-(\d+) (.*)$/s.exec(token ?? '');
  return m ? { start: Number(m[1]), end: Number(m[2]), tag: m[3]! } : null;
}

// Objects asked for in one calendar-multiget.
const MULTIGET_GROUP = 500;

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
  // The change tags the last calendar listing reported, by calendar.
  private readonly tags = new Map<string, { ctag: string | null; syncToken: string | null }>();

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
    const collections = await client.fetchCalendars(homeUrl);
    for (const c of collections) this.tags.set(c.url, { ctag: c.ctag, syncToken: c.syncToken });
    return toRemoteCalendars(collections);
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
    const text = editICalObject(current.data, changes, eventRemoteId);
    await client.putObject(url, text, { ifMatch: etag ?? current.etag });
    return parseICalEvent(text, url);
  }

  async deleteEvent(_calendarRemoteId: string, eventRemoteId: string, etag?: string | null): Promise<void> {
    const { client } = await this.connect();
    await client.deleteObject(objectUrlOf(eventRemoteId), etag ?? null);
  }

  // CalDAV keeps no change log this client reads, so every pass covers the
  // whole window, as cheaply as the server allows: nothing at all when the
  // collection's tag and the window are those of the last pass; everything
  // in one query when the store holds nothing of it; else the window's ETags
  // first, then the data of the objects the store does not hold in the
  // listed version, a group at a time. A series is read again when the
  // window moved, since occurrences may have entered it.
  async syncEvents(calendarRemoteId: string, syncToken?: string | null, stored?: StoredObjectsReader): Promise<CalendarSyncResult> {
    const { client } = await this.connect();
    const { start, end } = syncWindow();
    const window = { start: Math.floor(start.getTime() / 1000), end: Math.floor(end.getTime() / 1000) };
    // Tags read before the listing: a change made after them shows as a new
    // tag next time, never as an old tag over a newer listing. Those of the
    // pass's calendar listing, just read, serve once; any other caller asks
    // the server.
    const tags = this.tags.get(calendarRemoteId) ?? (await client.collectionState(calendarRemoteId));
    this.tags.delete(calendarRemoteId);
    const tag = tags.syncToken ?? tags.ctag;
    const newSyncToken = stateToken(window, tag);
    const previous = readStateToken(syncToken);
    const sameWindow = previous !== null && previous.start === window.start && previous.end === window.end;
    const unchanged = { created: [], updated: [], deletedRemoteIds: [], newSyncToken, newCtag: tags.ctag };
    if (sameWindow && tag !== null && previous.tag === tag) return unchanged;
    const known: StoredObjects = stored ? await stored(window.start, window.end) : new Map();
    // Nothing held: one query with the data is the cheapest way to all of it.
    if (known.size === 0) {
      const created = this.expand(await client.calendarQuery(calendarRemoteId, start, end), start, end);
      return { ...unchanged, created, fullWindow: window };
    }
    const listing = await client.calendarQuery(calendarRemoteId, start, end, false);
    const unchangedObjectIds: string[] = [];
    const wanted: string[] = [];
    for (const o of listing) {
      const held = known.get(o.url);
      if (held && o.etag !== null && held.etag === o.etag && (sameWindow || !held.series)) unchangedObjectIds.push(o.url);
      else wanted.push(o.url);
    }
    // Two groups in flight: the server reads the next while this side
    // parses the last.
    const groups: string[][] = [];
    for (let i = 0; i < wanted.length; i += MULTIGET_GROUP) groups.push(wanted.slice(i, i + MULTIGET_GROUP));
    const fetches = groups.slice(0, 2).map((g) => client.multiget(calendarRemoteId, g));
    const created: RemoteCalendarEvent[] = [];
    try {
      for (let i = 0; i < groups.length; i++) {
        const objects = await fetches[i]!;
        if (i + 2 < groups.length) fetches.push(client.multiget(calendarRemoteId, groups[i + 2]!));
        created.push(...this.expand(objects, start, end));
      }
    } finally {
      // The pass fails with the first group that failed; a group still in
      // flight then is not waited for, and its outcome would only repeat it.
      for (const f of fetches) f.catch(() => {});
    }
    return { ...unchanged, created, fullWindow: window, unchangedObjectIds };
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
