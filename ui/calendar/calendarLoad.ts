// What the calendar page does when its range changes, apart from React: show
// the stored events of the range, then load the range from the provider and
// save it, and say how a refusal is to be shown.
import {
  getCalendarsForAccount,
  getEventsForCalendars,
  getEventsInRange,
  getVisibleCalendars,
  upsertCalendar,
  upsertCalendarEvent,
  type CalendarEventRow,
  type CalendarRow,
} from './calendarStore';
import { eventRecord } from './calendarSync';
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
// all-day events (the end date exclusive, as stored).
export function editChanges(
  event: Pick<CalendarEventRow, 'is_all_day'>,
  form: { title: string; start: string; end: string; location: string; description: string },
): CalendarEventChanges {
  const allDay = event.is_all_day === 1;
  return {
    summary: form.title.trim(),
    description: form.description,
    location: form.location,
    startTime: allDay ? form.start.slice(0, 10) : form.start,
    endTime: allDay ? form.end.slice(0, 10) : form.end,
    isAllDay: allDay,
  };
}
