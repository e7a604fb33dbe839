// What the calendar page does when its range changes, apart from React: show
// the stored events of the range, then load the range from the provider and
// save it, and say how a refusal is to be shown.
import {
  deleteObjectEvents,
  getCalendarsForAccount,
  getEventsForCalendars,
  getEventsInRange,
  getVisibleCalendars,
  upsertCalendar,
  upsertCalendarEvent,
  type CalendarEventRow,
  type CalendarRow,
} from './calendarStore';
import { toLocalDate, toLocalInput } from './calendarGrid';
import { eventRecord } from './calendarSync';
import { objectUrlOf } from './ical';
import type { CalendarEventChanges, CalendarProvider, RemoteCalendarEvent } from './types';

export const STILL_DENIED =
  'Calendar access is still denied after re-authorization. Make sure the Google Calendar API is enabled in your Google Cloud Console project. ' +
  'Open "APIs & Services" in the Google Cloud Console and enable the "Google Calendar API".';

export async function saveEventLocally(accountId: string, calendarId: string | null, event: RemoteCalendarEvent): Promise<void> {
  await upsertCalendarEvent(eventRecord(accountId, calendarId, event));
}

// The visible calendars' events; with calendars present and none visible,
// only rows that belong to no calendar.
export async function storedEvents(accountId: string, start: number, end: number): Promise<CalendarEventRow[]> {
  const [all, visible] = await Promise.all([getCalendarsForAccount(accountId), getVisibleCalendars(accountId)]);
  if (all.length === 0) return getEventsInRange(accountId, start, end);
  if (visible.length === 0) return (await getEventsInRange(accountId, start, end)).filter((e) => e.calendar_id === null);
  return getEventsForCalendars(accountId, visible.map((c) => c.id), start, end);
}

export async function loadFromProvider(
  provider: CalendarProvider,
  accountId: string,
  rangeStart: Date,
  rangeEnd: Date,
): Promise<CalendarRow[]> {
  for (const c of await provider.listCalendars()) {
    await upsertCalendar({ accountId, provider: provider.type, remoteId: c.remoteId, displayName: c.displayName, color: c.color, isPrimary: c.isPrimary });
  }
  const calendars = await getCalendarsForAccount(accountId);
  for (const calendar of calendars.filter((c) => c.is_visible === 1)) {
    const events = await provider.fetchEvents(calendar.remote_id, rangeStart.toISOString(), rangeEnd.toISOString());
    for (const e of events) await saveEventLocally(accountId, calendar.id, e);
  }
  return calendars;
}

// The object an event row belongs to: a series' occurrences share it.
export const objectIdOf = (event: Pick<CalendarEventRow, 'remote_event_id' | 'google_event_id'>) =>
  objectUrlOf(event.remote_event_id ?? event.google_event_id);

const idsOf = (event: CalendarEventRow, calendar: CalendarRow | null) =>
  [calendar?.remote_id ?? 'primary', event.remote_event_id ?? event.google_event_id] as const;

// An edit changes the whole object; its stored rows were listed from the
// old text (a moved series has other occurrences), so they go, and the
// next load lists the object anew.
export async function editEvent(
  provider: CalendarProvider,
  accountId: string,
  event: CalendarEventRow,
  calendar: CalendarRow | null,
  changes: CalendarEventChanges,
): Promise<void> {
  await provider.updateEvent(...idsOf(event, calendar), changes, event.etag);
  await deleteObjectEvents(accountId, objectIdOf(event));
}

// Deleting an occurrence deletes its object on the server, so every row of
// that object leaves the store.
export async function deleteEvent(provider: CalendarProvider, accountId: string, event: CalendarEventRow, calendar: CalendarRow | null): Promise<void> {
  await provider.deleteEvent(...idsOf(event, calendar), event.etag);
  await deleteObjectEvents(accountId, objectIdOf(event));
}

export type RefusalView = { kind: 'banner' } | { kind: 'error'; text: string } | { kind: 'other' };

// The hosted sign-in can grant a missing calendar permission; it cannot mend
// a CalDAV server's refusal, which is shown as the server put it.
export function refusalView(message: string, providerType: CalendarProvider['type'], justReauthorised: boolean): RefusalView {
  const denied = message.includes('403') || message.includes('insufficient');
  if (!denied) return { kind: 'other' };
  if (providerType === 'caldav') return { kind: 'error', text: message };
  return justReauthorised ? { kind: 'error', text: STILL_DENIED } : { kind: 'banner' };
}

// The edit form's changes: every text field is sent, an emptied one as ""
// (which clears it), and the event keeps its all-day form, dates for
// all-day events (the end date exclusive, as stored). The times are sent
// only when the user changed one of them (then both, as a hosted calendar
// takes them only together): an unchanged time is no change, and a
// provider reads the times sent against the occurrence shown.
export function editChanges(
  event: Pick<CalendarEventRow, 'is_all_day' | 'start_time' | 'end_time'>,
  form: { title: string; start: string; end: string; location: string; description: string },
): CalendarEventChanges {
  const allDay = event.is_all_day === 1;
  const shown = (seconds: number) => (allDay ? toLocalDate(new Date(seconds * 1000)) : toLocalInput(new Date(seconds * 1000)));
  const start = allDay ? form.start.slice(0, 10) : form.start;
  const end = allDay ? form.end.slice(0, 10) : form.end;
  return {
    summary: form.title.trim(),
    description: form.description,
    location: form.location,
    ...((start !== shown(event.start_time) || end !== shown(event.end_time)) && { startTime: start, endTime: end }),
    isAllDay: allDay,
  };
}
