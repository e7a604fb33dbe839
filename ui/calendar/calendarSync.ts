// The calendar pass of an account, run by the sync manager after each mail
// pass (and as the whole pass of a calendar-only account). It never fails:
// every failure is logged, one calendar's failure does not stop the next.
import {
  deleteEventByRemoteId,
  getStoredEventVersions,
  getVisibleCalendars,
  updateCalendarSyncToken,
  upsertCalendar,
  upsertCalendarEvents,
  type CalendarRow,
  type StoredEventVersion,
} from './calendarStore';
import { atomically } from '../store/handle';
import { objectUrlOf } from './ical';
import { getCalendarProvider, hasCalendarProvider } from './registry';
import { remoteIdsGone } from './syncWindow';
import type { CalendarProvider, RemoteCalendarEvent, StoredObjects } from './types';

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

// Rows written per statement: each statement costs a round trip through
// the bridge.
const WRITE_GROUP = 500;

const sameEvent = (row: StoredEventVersion, e: RemoteCalendarEvent) =>
  row.etag === e.etag && row.start_time === e.startTime && row.end_time === e.endTime;

// The stored rows by object; an object whose rows disagree on the version
// counts as not held.
export function storedObjects(rows: readonly StoredEventVersion[]): StoredObjects {
  const objects = new Map<string, { etag: string | null; series: boolean }>();
  for (const row of rows) {
    const id = objectUrlOf(row.remote_event_id);
    const series = row.remote_event_id !== id;
    const held = objects.get(id);
    if (!held) objects.set(id, { etag: row.etag, series });
    else objects.set(id, { etag: held.etag === row.etag ? held.etag : null, series: held.series || series });
  }
  return objects;
}

async function syncCalendar(provider: CalendarProvider, accountId: string, calendar: CalendarRow): Promise<void> {
  // Read once, whether the provider asks first or the pass alone.
  const reads = new Map<string, Promise<StoredEventVersion[]>>();
  const storedIn = (start: number, end: number) => {
    const key = `${start}:${end}`;
    if (!reads.has(key)) reads.set(key, getStoredEventVersions(calendar.id, start, end));
    return reads.get(key)!;
  };
  const result = await provider.syncEvents(calendar.remote_id, calendar.sync_token, async (start, end) => storedObjects(await storedIn(start, end)));
  let gone = result.deletedRemoteIds;
  let listed = [...result.created, ...result.updated];
  if (result.fullWindow) {
    // A complete listing of the window: what is stored there and was not
    // listed is gone from the server (unless the provider left its object
    // out as held already), and what is stored unchanged (same ETag and
    // times) needs no write.
    const kept = new Set(result.unchangedObjectIds ?? []);
    const stored = (await storedIn(result.fullWindow.start, result.fullWindow.end)).filter((row) => !kept.has(objectUrlOf(row.remote_event_id)));
    const byRemoteId = new Map(stored.map((row) => [row.remote_event_id, row]));
    gone = remoteIdsGone(
      stored.map((row) => ({ remoteEventId: row.remote_event_id, startTime: row.start_time, endTime: row.end_time })),
      result,
    );
    listed = listed.filter((e) => {
      const row = byRemoteId.get(e.remoteEventId);
      return !(row && e.etag !== null && sameEvent(row, e));
    });
  }
  // One transaction for the calendar: one commit to wait for on the disk,
  // and a pass that fails halfway leaves the rows as they were.
  if (listed.length > 0 || gone.length > 0) {
    await atomically(undefined, async (tx) => {
      // Sent without waiting for each other (the bridge runs them in the
      // order sent): the host writes one group while the next is encoded.
      const groups: Promise<void>[] = [];
      for (let i = 0; i < listed.length; i += WRITE_GROUP) {
        groups.push(upsertCalendarEvents(listed.slice(i, i + WRITE_GROUP).map((e) => eventRecord(accountId, calendar.id, e)), tx));
      }
      await Promise.all(groups);
      for (const id of gone) await deleteEventByRemoteId(calendar.id, id, tx);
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
