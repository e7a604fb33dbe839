// The calendar of the selected account. Every range change shows what the
// store holds, then loads the range from the provider and shows it again;
// the calendar pass's event reloads it too.
import { useCallback, useEffect, useRef, useState } from 'react';
import { dateForViewSwitch, moveDate, toSeconds, viewRange, type CalendarView } from '../../calendar/calendarGrid';
import { deleteEvent, editEvent, objectIdOf, refusalView, saveEventLocally, loadFromProvider, storedEvents } from '../../calendar/calendarLoad';
import { getCalendarsForAccount, setCalendarVisibility, type CalendarEventRow, type CalendarRow } from '../../calendar/calendarStore';
import { CALENDAR_SYNC_DONE } from '../../calendar/calendarSync';
import { getCalendarProvider, hasCalendarProvider } from '../../calendar/registry';
import type { CalendarEventChanges, CalendarEventInput } from '../../calendar/types';
import { useAccountStore } from '../../store/accountStore';
import { CalendarHeader } from '../../views/calendar/CalendarHeader';
import { CalendarList } from '../../views/calendar/CalendarList';
import { CalendarReauthBanner } from '../../views/calendar/CalendarReauthBanner';
import { DayView, MonthView, WeekView } from '../../views/calendar/CalendarViews';
import { CreateEventDialog } from '../../views/calendar/CreateEventDialog';
import { EventDetailDialog } from '../../views/calendar/EventDetailDialog';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function CalendarPage() {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const account = useAccountStore((s) => s.accounts.find((a) => a.id === s.activeAccountId) ?? null);
  const [current, setCurrent] = useState(() => new Date());
  const [view, setView] = useState<CalendarView>('month');
  const [events, setEvents] = useState<CalendarEventRow[]>([]);
  const [calendars, setCalendars] = useState<CalendarRow[]>([]);
  const [loading, setLoading] = useState(false);
  const [creating, setCreating] = useState(false);
  const [selected, setSelected] = useState<CalendarEventRow | null>(null);
  const [needsReauth, setNeedsReauth] = useState(false);
  const [accessError, setAccessError] = useState<string | null>(null);
  const [listShown, setListShown] = useState(false);
  const [available, setAvailable] = useState(true);
  const justReauthorised = useRef(false);
  const loads = useRef(0);

  // Only the newest load shows what it read: a slower earlier one, for the
  // range or the account shown before, must not replace it (nor the
  // calendar list a visibility switch then acts on).
  const load = useCallback(async () => {
    if (!accountId) return;
    const mine = ++loads.current;
    const live = () => mine === loads.current;
    const { start, end } = viewRange(view, current);
    const show = async () => {
      const rows = await storedEvents(accountId, toSeconds(start), toSeconds(end));
      if (live()) setEvents(rows);
    };
    let has = false;
    try {
      has = await hasCalendarProvider(accountId);
      if (!live()) return;
      setAvailable(has);
      if (has) {
        const list = await getCalendarsForAccount(accountId);
        if (live()) setCalendars(list);
      }
    } catch {
      // The stored view still shows; the provider load below reports.
    }
    setLoading(true);
    try {
      await show().catch(() => {});
      if (!has) return;
      const provider = await getCalendarProvider(accountId);
      try {
        const list = await loadFromProvider(provider, accountId, start, end);
        if (!live()) return;
        setCalendars(list);
        await show();
        if (!live()) return;
        setNeedsReauth(false);
        setAccessError(null);
      } catch (error) {
        if (!live()) return;
        const shown = refusalView(messageOf(error), provider.type, justReauthorised.current);
        if (shown.kind === 'banner') setNeedsReauth(true);
        else if (shown.kind === 'error') {
          justReauthorised.current = false;
          setNeedsReauth(false);
          setAccessError(shown.text);
        } else console.error('Failed to load calendar events:', error);
      }
    } catch (error) {
      console.error('Failed to load calendar events:', error);
    } finally {
      if (live()) setLoading(false);
    }
  }, [accountId, view, current]);

  useEffect(() => {
    void load();
  }, [load]);

  useEffect(() => {
    const again = () => void load();
    window.addEventListener(CALENDAR_SYNC_DONE, again);
    return () => window.removeEventListener(CALENDAR_SYNC_DONE, again);
  }, [load]);

  if (!accountId || !account) {
    return <div data-page="CalendarPage" className="flex flex-1 items-center justify-center">Connect an account to use Calendar</div>;
  }
  if (!available) {
    return (
      <div data-page="CalendarPage" className="flex flex-1 flex-col items-center justify-center">
        <p>Calendar is not configured for this account.</p>
        <p className="text-sm text-text-tertiary">For IMAP accounts, configure CalDAV in Settings.</p>
      </div>
    );
  }

  const calendarOf = (e: CalendarEventRow) => calendars.find((c) => c.id === e.calendar_id) ?? null;

  const create = async (calendar: CalendarRow | null, input: CalendarEventInput) => {
    try {
      const provider = await getCalendarProvider(accountId);
      const made = await provider.createEvent(calendar?.remote_id ?? 'primary', input);
      await saveEventLocally(accountId, calendar?.id ?? null, made);
      setCreating(false);
      await load();
    } catch (error) {
      console.error('Failed to create event:', error);
    }
  };

  const save = async (event: CalendarEventRow, changes: CalendarEventChanges) => {
    try {
      await editEvent(await getCalendarProvider(accountId), accountId, event, calendarOf(event), changes);
      setSelected(null);
      await load();
    } catch (error) {
      console.error('Failed to update event:', error);
    }
  };

  const remove = async (event: CalendarEventRow) => {
    try {
      await deleteEvent(await getCalendarProvider(accountId), accountId, event, calendarOf(event));
      const gone = objectIdOf(event);
      setEvents((shown) => shown.filter((e) => objectIdOf(e) !== gone));
      setSelected(null);
      await load();
    } catch (error) {
      console.error('Failed to delete event:', error);
    }
  };

  // The box shows the choice at once: a load that read the list before the
  // write could otherwise leave the old mark standing until the next load,
  // and a second click there would repeat the first choice.
  const toggle = async (calendar: CalendarRow, visible: boolean) => {
    const mine = loads.current;
    const flag = visible ? 1 : 0;
    setCalendars((shown) => shown.map((c) => (c.id === calendar.id ? { ...c, is_visible: flag } : c)));
    await setCalendarVisibility(calendar.id, visible);
    const list = await getCalendarsForAccount(accountId);
    if (mine === loads.current) setCalendars(list);
    await load();
  };

  const Grid = view === 'month' ? MonthView : view === 'week' ? WeekView : DayView;
  return (
    <div className="flex h-full flex-1 flex-col" data-page="CalendarPage">
      <CalendarHeader
        view={view}
        current={current}
        showListToggle={calendars.length > 1}
        onPrev={() => setCurrent(moveDate(view, current, -1))}
        onNext={() => setCurrent(moveDate(view, current, 1))}
        onToday={() => setCurrent(new Date())}
        onView={(next) => {
          setCurrent(dateForViewSwitch(view, next, current, new Date()));
          setView(next);
        }}
        onToggleList={() => setListShown(!listShown)}
        onCreate={() => setCreating(true)}
      />
      {needsReauth && (
        <CalendarReauthBanner
          accountId={accountId}
          email={account.email}
          onDone={() => {
            justReauthorised.current = true;
            setNeedsReauth(false);
            setAccessError(null);
            void load();
          }}
        />
      )}
      {accessError && !needsReauth && (
        <div role="alert" className="m-3 rounded border border-danger p-3" data-access-error>
          <div className="font-semibold">Calendar access error</div>
          <p className="text-sm">{accessError}</p>
        </div>
      )}
      <div className="flex min-h-0 flex-1">
        {listShown && calendars.length > 1 && <CalendarList calendars={calendars} onToggle={(c, v) => void toggle(c, v)} />}
        {loading && events.length === 0 ? (
          <div className="flex flex-1 items-center justify-center">Loading calendar...</div>
        ) : (
          <Grid current={current} events={events} onOpen={setSelected} />
        )}
      </div>
      {creating && <CreateEventDialog calendars={calendars} onCancel={() => setCreating(false)} onCreate={create} />}
      {selected && (
        <EventDetailDialog
          event={selected}
          calendar={calendarOf(selected)}
          onClose={() => setSelected(null)}
          onSave={(changes) => save(selected, changes)}
          onDelete={() => remove(selected)}
        />
      )}
    </div>
  );
}

