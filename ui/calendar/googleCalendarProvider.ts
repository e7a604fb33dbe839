// The calendar provider of hosted accounts, over the account's hosted-mail
// client: it shares that client's token, its renewal and its retry rules.
import type { GmailClient } from '../providers/hosted/gmailClient';
import { syncWindow } from './caldavProvider';
import type {
  CalendarEventChanges,
  CalendarEventInput,
  CalendarProvider,
  CalendarSyncResult,
  ConnectionTestResult,
  RemoteCalendar,
  RemoteCalendarEvent,
} from './types';

export const CONNECTED_TEXT = 'Connected to Google Calendar';

export type CalendarClient = Pick<GmailClient, 'request' | 'calendarBase'>;
export type ClientSource = (accountId: string) => Promise<CalendarClient>;

interface TimeField {
  dateTime?: string;
  date?: string;
  timeZone?: string;
}

export interface GoogleEventItem {
  id: string;
  iCalUID?: string;
  etag?: string;
  summary?: string;
  description?: string;
  location?: string;
  start?: TimeField;
  end?: TimeField;
  status?: string;
  organizer?: { email?: string };
  attendees?: unknown[];
  htmlLink?: string;
}

interface EventsPage {
  items?: GoogleEventItem[];
  nextPageToken?: string;
  nextSyncToken?: string;
}

interface CalendarListPage {
  items?: { id: string; summary?: string; backgroundColor?: string; primary?: boolean }[];
}

const seconds = (ms: number) => Math.floor(ms / 1000);

// "YYYY-MM-DD" as the local midnight of that day.
function localMidnight(date: string): number {
  const [y, m, d] = date.split('-').map(Number);
  return seconds(new Date(y!, m! - 1, d!).getTime());
}

// The API's all-day end date is exclusive; its local midnight ends the event,
// so a one-day event covers exactly that day.
function timeOf(field: TimeField | undefined): number {
  if (field?.dateTime) return seconds(Date.parse(field.dateTime));
  if (field?.date) return localMidnight(field.date);
  return 0;
}

export function mapGoogleEvent(item: GoogleEventItem): RemoteCalendarEvent {
  return {
    remoteEventId: item.id,
    uid: item.iCalUID ?? null,
    etag: item.etag ?? null,
    summary: item.summary ?? null,
    description: item.description ?? null,
    location: item.location ?? null,
    startTime: timeOf(item.start),
    endTime: timeOf(item.end),
    isAllDay: !!item.start?.date,
    status: item.status ?? 'confirmed',
    organizerEmail: item.organizer?.email ?? null,
    attendeesJson: item.attendees ? JSON.stringify(item.attendees) : null,
    htmlLink: item.htmlLink ?? null,
    icalData: null,
  };
}

export const localTimeZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;

// An all-day time goes as its local date (the end exclusive, as stored); a
// timed one as the UTC instant with the machine's zone, so the service shows
// it in the zone it was made in. Local "YYYY-MM-DDTHH:MM" texts parse as
// local time.
export function timeFieldOf(text: string, allDay: boolean): TimeField {
  if (allDay) return { date: text.split('T')[0]! };
  const ms = Date.parse(text);
  if (Number.isNaN(ms)) throw new Error(`Invalid event time: ${text}`);
  return { dateTime: new Date(ms).toISOString(), timeZone: localTimeZone() };
}

const segment = (id: string) => encodeURIComponent(id);

export class GoogleCalendarProvider implements CalendarProvider {
  readonly type = 'google_api' as const;

  constructor(
    readonly accountId: string,
    private readonly clientOf: ClientSource,
  ) {}

  private async call<T>(path: string, method = 'GET', body?: unknown): Promise<T> {
    const client = await this.clientOf(this.accountId);
    return client.request<T>(`${client.calendarBase}${path}`, {
      method,
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
  }

  private events(calendarId: string, query?: URLSearchParams): string {
    return `/calendars/${segment(calendarId)}/events${query ? `?${query}` : ''}`;
  }

  async listCalendars(): Promise<RemoteCalendar[]> {
    const page = await this.call<CalendarListPage>('/users/me/calendarList');
    return (page?.items ?? []).map((c) => ({
      remoteId: c.id,
      displayName: c.summary ?? c.id,
      color: c.backgroundColor ?? null,
      isPrimary: c.primary === true,
    }));
  }

  // One page: at most 250 events of the range, in start order.
  async fetchEvents(calendarRemoteId: string, rangeStart: string, rangeEnd: string): Promise<RemoteCalendarEvent[]> {
    const query = new URLSearchParams([
      ['timeMin', rangeStart],
      ['timeMax', rangeEnd],
      ['singleEvents', 'true'],
      ['orderBy', 'startTime'],
      ['maxResults', '250'],
    ]);
    const page = await this.call<EventsPage>(this.events(calendarRemoteId, query));
    return (page?.items ?? []).filter((i) => i.status !== 'cancelled').map(mapGoogleEvent);
  }

  async createEvent(calendarRemoteId: string, input: CalendarEventInput): Promise<RemoteCalendarEvent> {
    const allDay = input.isAllDay === true;
    const body: Record<string, unknown> = { summary: input.summary };
    if (input.description) body.description = input.description;
    if (input.location) body.location = input.location;
    body.start = timeFieldOf(input.startTime, allDay);
    body.end = timeFieldOf(input.endTime, allDay);
    if (input.attendees) body.attendees = input.attendees;
    return mapGoogleEvent(await this.call<GoogleEventItem>(this.events(calendarRemoteId), 'POST', body));
  }

  // Only what the changes hold is sent; an empty text clears that field.
  async updateEvent(calendarRemoteId: string, eventRemoteId: string, changes: CalendarEventChanges): Promise<RemoteCalendarEvent> {
    const body: Record<string, unknown> = {};
    for (const key of ['summary', 'description', 'location'] as const) {
      if (changes[key] !== undefined) body[key] = changes[key];
    }
    if (changes.startTime !== undefined && changes.endTime !== undefined) {
      const allDay = changes.isAllDay === true;
      body.start = timeFieldOf(changes.startTime, allDay);
      body.end = timeFieldOf(changes.endTime, allDay);
    }
    const path = `${this.events(calendarRemoteId)}/${segment(eventRemoteId)}`;
    return mapGoogleEvent(await this.call<GoogleEventItem>(path, 'PATCH', body));
  }

  async deleteEvent(calendarRemoteId: string, eventRemoteId: string): Promise<void> {
    await this.call<void>(`${this.events(calendarRemoteId)}/${segment(eventRemoteId)}`, 'DELETE');
  }

  // Without a token every page of the window is read, so the result covers
  // that window completely. An expired token gives the empty result with no
  // token, which the caller stores to start over.
  async syncEvents(calendarRemoteId: string, syncToken?: string | null): Promise<CalendarSyncResult> {
    const created: RemoteCalendarEvent[] = [];
    const deletedRemoteIds: string[] = [];
    let newSyncToken: string | null = null;
    let pageToken: string | undefined;
    const window = syncWindow();
    do {
      const query = new URLSearchParams([['maxResults', '250']]);
      if (syncToken) {
        query.set('syncToken', syncToken);
      } else {
        query.set('timeMin', window.start.toISOString());
        query.set('timeMax', window.end.toISOString());
        query.set('singleEvents', 'true');
      }
      if (pageToken) query.set('pageToken', pageToken);
      let page: EventsPage;
      try {
        page = await this.call<EventsPage>(this.events(calendarRemoteId, query));
      } catch (error) {
        const text = error instanceof Error ? error.message : String(error);
        if (text.includes('410') || text.includes('sync token')) {
          return { created: [], updated: [], deletedRemoteIds: [], newSyncToken: null, newCtag: null };
        }
        throw error;
      }
      for (const item of page?.items ?? []) {
        if (item.status === 'cancelled') deletedRemoteIds.push(item.id);
        else created.push(mapGoogleEvent(item));
      }
      if (page?.nextSyncToken) newSyncToken = page.nextSyncToken;
      pageToken = page?.nextPageToken;
    } while (pageToken);
    return {
      created,
      updated: [],
      deletedRemoteIds,
      newSyncToken,
      newCtag: null,
      ...(syncToken ? {} : { fullWindow: { start: seconds(window.start.getTime()), end: seconds(window.end.getTime()) } }),
    };
  }

  async testConnection(): Promise<ConnectionTestResult> {
    try {
      await this.listCalendars();
      return { success: true, message: CONNECTED_TEXT };
    } catch (error) {
      const text = error instanceof Error ? error.message : '';
      return { success: false, message: text || 'Connection failed' };
    }
  }
}
