// The records every calendar provider hands back, and the interface the
// calendar pass and the views use whatever the server behind it.

export interface RemoteCalendar {
  remoteId: string;
  displayName: string;
  color: string | null;
  isPrimary: boolean;
}

export interface RemoteCalendarEvent {
  remoteEventId: string;
  uid: string | null;
  etag: string | null;
  summary: string | null;
  description: string | null;
  location: string | null;
  startTime: number;
  endTime: number;
  isAllDay: boolean;
  status: string;
  organizerEmail: string | null;
  attendeesJson: string | null;
  htmlLink: string | null;
  icalData: string | null;
}

export interface Attendee {
  email: string;
  displayName?: string;
  responseStatus?: string;
}

export interface CalendarEventInput {
  summary: string;
  description?: string;
  location?: string;
  // ISO 8601 with a zone, a local "YYYY-MM-DDTHH:MM" as date-time inputs
  // give it, or a plain "YYYY-MM-DD" for all-day events.
  startTime: string;
  endTime: string;
  isAllDay?: boolean;
  attendees?: { email: string }[];
}

export type CalendarEventChanges = Partial<CalendarEventInput>;

export interface CalendarSyncResult {
  created: RemoteCalendarEvent[];
  updated: RemoteCalendarEvent[];
  deletedRemoteIds: string[];
  newSyncToken: string | null;
  newCtag: string | null;
  // The window the listing covers completely: stored events of this window
  // that the listing lacks are gone from the server.
  fullWindow?: { start: number; end: number };
  // Objects of that listing left out because the store already holds the
  // version listed: their stored rows stay as they are.
  unchangedObjectIds?: string[];
}

// What the store holds of a calendar over a window, by object (an event's
// remote id before any "#"): the ETag its rows were written from, and
// whether they are the occurrences of a series.
export type StoredObjects = ReadonlyMap<string, { etag: string | null; series: boolean }>;
export type StoredObjectsReader = (start: number, end: number) => Promise<StoredObjects>;

export interface ConnectionTestResult {
  success: boolean;
  message: string;
}

export type CalendarProviderType = 'caldav' | 'google_api';

export interface CalendarProvider {
  readonly accountId: string;
  readonly type: CalendarProviderType;
  listCalendars(): Promise<RemoteCalendar[]>;
  fetchEvents(calendarRemoteId: string, rangeStart: string, rangeEnd: string): Promise<RemoteCalendarEvent[]>;
  createEvent(calendarRemoteId: string, input: CalendarEventInput): Promise<RemoteCalendarEvent>;
  updateEvent(
    calendarRemoteId: string,
    eventRemoteId: string,
    changes: CalendarEventChanges,
    etag?: string | null,
  ): Promise<RemoteCalendarEvent>;
  deleteEvent(calendarRemoteId: string, eventRemoteId: string, etag?: string | null): Promise<void>;
  // `stored` lets a provider without change tracking skip the objects the
  // store already holds.
  syncEvents(calendarRemoteId: string, syncToken?: string | null, stored?: StoredObjectsReader): Promise<CalendarSyncResult>;
  testConnection(): Promise<ConnectionTestResult>;
}
