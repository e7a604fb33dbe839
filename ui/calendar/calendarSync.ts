// The calendar pass of an account, run by the sync manager after each mail
// pass (and as the whole pass of a calendar-only account). It never fails:
// every failure is logged, one calendar's failure does not stop the next.
import {
  deleteEventByRemoteId,
  getEventsForCalendars,
  getVisibleCalendars,
  updateCalendarSyncToken,
  upsertCalendar,
  upsertCalendarEvent,
  type CalendarEventRow,
  type CalendarRow,
} from './calendarStore';
import { atomically } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { getCalendarProvider, hasCalendarProvider } from './registry';
import { remoteIdsGone } from './syncWindow';
import type { CalendarProvider, RemoteCalendarEvent } from './types';

export const CALENDAR_SYNC_DONE = 'tamsel-calendar-sync-done';

export function eventRecord(accountId: string, calendarId: string | null, e: RemoteCalendarEvent) {
  return {
    accountId,
    googleEventId: e.remoteEventId,
    remoteEventId: e.remoteEventId,
    calendarId,
    summary: e.summary,
    description: e.description,
    location: e.location,
    startTime: e.startTime,
    endTime: e.endTime,
    isAllDay: e.isAllDay,
    status: e.status,
    organizerEmail: e.organizerEmail,
    attendeesJson: e.attendeesJson,
    htmlLink: e.htmlLink,
    etag: e.etag,
    icalData: e.icalData,
    uid: e.uid,
  };
}

// Writes go in transactions of this many statements: one commit per event
// would make a large calendar's first pass wait on the disk for each row.
const WRITE_GROUP = 500;

const sameEvent = (row: CalendarEventRow, e: RemoteCalendarEvent) =>
  row.etag === e.etag && row.start_time === e.startTime && row.end_time === e.endTime;

async function syncCalendar(provider: CalendarProvider, accountId: string, calendar: CalendarRow): Promise<void> {
  const result = await provider.syncEvents(calendar.remote_id, calendar.sync_token);
  let gone = result.deletedRemoteIds;
  let listed = [...result.created, ...result.updated];
  if (result.fullWindow) {
    // A complete listing of the window: what is stored there and was not
    // listed is gone from the server, and what is stored unchanged (same
    // ETag and times) needs no write.
    const stored = (await getEventsForCalendars(accountId, [calendar.id], result.fullWindow.start, result.fullWindow.end))
      .filter((row) => row.calendar_id === calendar.id);
    const byRemoteId = new Map(stored.map((row) => [row.remote_event_id ?? row.google_event_id, row]));
    gone = remoteIdsGone(
      stored.map((row) => ({ remoteEventId: row.remote_event_id ?? row.google_event_id, startTime: row.start_time, endTime: row.end_time })),
      result,
    );
    listed = listed.filter((e) => {
      const row = byRemoteId.get(e.remoteEventId);
      return !(row && e.etag !== null && sameEvent(row, e));
    });
  }
  const writes: ((tx: SqlHandle) => Promise<void>)[] = [
    ...listed.map((e) => (tx: SqlHandle) => upsertCalendarEvent(eventRecord(accountId, calendar.id, e), tx)),
    ...gone.map((id) => (tx: SqlHandle) => deleteEventByRemoteId(calendar.id, id, tx)),
  ];
  for (let i = 0; i < writes.length; i += WRITE_GROUP) {
    await atomically(undefined, async (tx) => {
      for (const write of writes.slice(i, i + WRITE_GROUP)) await write(tx);
    });
  }
  // Stored as it came back: a null token (expired) must replace the old one,
  // or every later pass would send it again and fail alike.
  await updateCalendarSyncToken(calendar.id, result.newSyncToken, result.newCtag);
}

export async function syncAccountCalendars(accountId: string): Promise<void> {
  try {
    if (!(await hasCalendarProvider(accountId))) return;
    const provider = await getCalendarProvider(accountId);
    for (const c of await provider.listCalendars()) {
      await upsertCalendar({ accountId, provider: provider.type, remoteId: c.remoteId, displayName: c.displayName, color: c.color, isPrimary: c.isPrimary });
    }
    for (const calendar of await getVisibleCalendars(accountId)) {
      try {
        await syncCalendar(provider, accountId, calendar);
      } catch (error) {
        console.warn(`[syncManager] Calendar sync failed for ${calendar.display_name || calendar.remote_id}:`, error);
      }
    }
    if (typeof window !== 'undefined') window.dispatchEvent(new Event(CALENDAR_SYNC_DONE));
  } catch (error) {
    console.warn(`[syncManager] Calendar sync failed for account ${accountId}:`, error);
  }
}
