// @vitest-environment jsdom
process.env.TZ = 'Europe/Berlin';
// The calendar page over an in-memory store and a scripted provider: the
// month grid's overflow, the refusal paths, and the create dialog's presets.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CalendarEventRow, CalendarRow } from '../../calendar/calendarStore';
import type { CalendarProvider, RemoteCalendarEvent } from '../../calendar/types';
import { useAccountStore } from '../../store/accountStore';

const mem = vi.hoisted(() => ({ calendars: [] as CalendarRow[], events: [] as CalendarEventRow[] }));
const remote = vi.hoisted(() => ({
  fetch: [] as (() => Promise<unknown>)[],
  type: 'google_api' as 'google_api' | 'caldav',
  reauth: vi.fn(async () => {}),
  deleted: [] as string[],
  deletedObjects: [] as string[],
  // A visibility write waits for this while it is set.
  holdVisibility: null as Promise<void> | null,
}));

vi.mock('../../calendar/calendarStore', () => {
  const overl = (e: CalendarEventRow, s: number, t: number) => e.start_time < t && e.end_time > s;
  return {
    getCalendarsForAccount: async () => mem.calendars,
    getVisibleCalendars: async () => mem.calendars.filter((c) => c.is_visible === 1),
    upsertCalendar: async (r: { remoteId: string; displayName: string; isPrimary: boolean }) => {
      if (!mem.calendars.some((c) => c.remote_id === r.remoteId)) {
        mem.calendars.push({ id: `cal-${r.remoteId}`, remote_id: r.remoteId, display_name: r.displayName, is_primary: r.isPrimary ? 1 : 0, is_visible: 1, color: null } as CalendarRow);
      }
      return `cal-${r.remoteId}`;
    },
    setCalendarVisibility: async (id: string, visible: boolean) => {
      await remote.holdVisibility;
      mem.calendars = mem.calendars.map((c) => (c.id === id ? { ...c, is_visible: visible ? 1 : 0 } : c));
    },
    getEventsInRange: async (_: string, s: number, t: number) => mem.events.filter((e) => overl(e, s, t)),
    getEventsForCalendars: async (_: string, ids: string[], s: number, t: number) =>
      mem.events.filter((e) => overl(e, s, t) && (e.calendar_id === null || ids.includes(e.calendar_id))),
    upsertCalendarEvent: async () => {},
    deleteCalendarEvent: async (id: string) => {
      mem.events = mem.events.filter((e) => e.id !== id);
    },
    deleteObjectEvents: async (_: string, object: string) => {
      remote.deletedObjects.push(object);
      mem.events = mem.events.filter((e) => e.remote_event_id !== object && !e.remote_event_id!.startsWith(`${object}#`));
    },
  };
});
vi.mock('../../providers/hosted/gmailClient', () => ({ reauthorizeAccount: remote.reauth }));
vi.mock('../../calendar/registry', () => ({
  hasCalendarProvider: async () => true,
  getCalendarProvider: async (): Promise<Partial<CalendarProvider>> => ({
    type: remote.type,
    listCalendars: async () => [{ remoteId: 'p', displayName: 'Me', color: null, isPrimary: true }],
    fetchEvents: async () => {
      const next = remote.fetch.shift();
      return (next ? await next() : []) as RemoteCalendarEvent[];
    },
    deleteEvent: async (_: string, id: string) => {
      remote.deleted.push(id);
    },
  }),
}));

const { CalendarPage } = await import('./CalendarPage');

const row = (id: string, start: Date, minutes = 30): CalendarEventRow =>
  ({ id, google_event_id: id, remote_event_id: id, calendar_id: 'cal-p', summary: id, start_time: start.getTime() / 1000, end_time: start.getTime() / 1000 + minutes * 60, is_all_day: 0 }) as CalendarEventRow;
const refuse = (text: string) => async () => {
  throw new Error(text);
};

beforeEach(() => {
  mem.calendars = [];
  mem.events = [];
  remote.fetch = [];
  remote.type = 'google_api';
  remote.reauth.mockClear();
  remote.deleted = [];
  remote.deletedObjects = [];
  remote.holdVisibility = null;
  useAccountStore.setState({ accounts: [{ id: 'a', email: 'me@example.com', displayName: null, avatarUrl: null, isActive: true, provider: 'gmail_api' }], activeAccountId: 'a' });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the calendar page', () => {
  it('a day with five events shows three chips and "+2 more"', async () => {
    const today = new Date();
    mem.events = [9, 10, 11, 12, 13].map((h) => row(`e${h}`, new Date(today.getFullYear(), today.getMonth(), today.getDate(), h)));
    render(<CalendarPage />);
    const cell = await waitFor(() => {
      const c = document.querySelector(`[data-day-cell="${today.getDate()}"]`)!;
      expect(c.querySelectorAll('[data-event-chip]').length).toBe(3);
      return c;
    });
    expect(cell.textContent).toContain('+2 more');
  });

  it('a 403 shows the banner; after re-authorising, a second 403 shows the access error', async () => {
    remote.fetch = [refuse('Gmail API error: 403 insufficient'), refuse('Gmail API error: 403 insufficient')];
    render(<CalendarPage />);
    fireEvent.click(await screen.findByText('Re-authorize'));
    await screen.findByText('Calendar access error');
    expect(remote.reauth).toHaveBeenCalledWith('a', 'me@example.com');
    expect(document.querySelector('[data-access-error]')!.textContent).toContain(
      'Calendar access is still denied after re-authorization. Make sure the Google Calendar API is enabled',
    );
    expect(document.querySelector('[data-reauth-banner]')).toBeNull();
  });

  it('a CalDAV 403 shows the server\'s text, not the hosted sign-in', async () => {
    remote.type = 'caldav';
    remote.fetch = [refuse('HTTP 403 Forbidden: no access to /alice/')];
    render(<CalendarPage />);
    expect((await screen.findByText('Calendar access error')).parentElement!.textContent).toContain('HTTP 403 Forbidden: no access to /alice/');
    expect(document.querySelector('[data-reauth-banner]')).toBeNull();
  });

  it('event texts from the server are shown as text', async () => {
    const today = new Date();
    mem.events = [{ ...row('x', new Date(today.getFullYear(), today.getMonth(), today.getDate(), 9)), summary: '<img src=x onerror=alert(1)>' }];
    render(<CalendarPage />);
    const chip = await waitFor(() => {
      const c = document.querySelector('[data-event-chip]');
      if (!c) throw new Error('no chip yet');
      return c;
    });
    expect(chip.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(document.querySelector('img')).toBeNull();
  });

  it('at 14:20 the create dialog presets 15:00 and 16:00', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 5, 14, 20));
    render(<CalendarPage />);
    await act(async () => fireEvent.click(await screen.findByText('Create', { selector: 'button' })));
    const inputs = document.querySelectorAll<HTMLInputElement>('[role="dialog"] input[type="datetime-local"]');
    expect([...inputs].map((i) => i.value)).toEqual(['2026-03-05T15:00', '2026-03-05T16:00']);
  });

  it('a slower load of the month shown before never replaces the newer one', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2027, 0, 15, 10));
    mem.calendars = [{ id: 'cal-p', remote_id: 'p', display_name: 'Me', is_primary: 1, is_visible: 1, color: null } as CalendarRow];
    mem.events = [row('january', new Date(2027, 0, 20, 9)), row('february', new Date(2027, 1, 10, 9))];
    let releaseJanuary: () => void = () => {};
    remote.fetch = [() => new Promise<unknown>((done) => (releaseJanuary = () => done([]))), async () => []];
    render(<CalendarPage />);
    await screen.findByText('january');
    fireEvent.click(screen.getByLabelText('Next'));
    await screen.findByText('february');
    await act(async () => {
      releaseJanuary();
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(screen.queryByText('february')).not.toBeNull();
    expect(screen.queryByText('january')).toBeNull();
  });

  it('a calendar switched off shows unticked at once, while the store is still writing it', async () => {
    mem.calendars = ['p', 'h'].map((id) => ({ id: `cal-${id}`, remote_id: id, display_name: id === 'p' ? 'Me' : 'Home', is_primary: id === 'p' ? 1 : 0, is_visible: 1, color: null }) as CalendarRow);
    let release: () => void = () => {};
    render(<CalendarPage />);
    fireEvent.click(await screen.findByLabelText('Toggle calendar list'));
    const box = (await screen.findByText('Home')).closest('label')!.querySelector('input')!;
    expect(box.checked).toBe(true);
    remote.holdVisibility = new Promise((done) => (release = done));
    await act(async () => fireEvent.click(box));
    expect(box.checked).toBe(false);
    await act(async () => {
      release();
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(box.checked).toBe(false);
    expect(mem.calendars.find((c) => c.id === 'cal-h')!.is_visible).toBe(0);
  });

  it('deleting one occurrence takes every occurrence of its object off the screen and out of the store', async () => {
    remote.type = 'caldav';
    const today = new Date();
    const day = (d: number) => new Date(today.getFullYear(), today.getMonth(), d, 9);
    mem.events = [
      ...[3, 10, 17].map((d) => ({ ...row(`obj#${d}`, day(d)), summary: 'Weekly' })),
      { ...row('other', day(12)), summary: 'Other' },
    ];
    remote.fetch = [async () => [], async () => []];
    render(<CalendarPage />);
    await waitFor(() => expect(screen.getAllByText('Weekly')).toHaveLength(3));
    fireEvent.click(screen.getAllByText('Weekly')[1]!);
    fireEvent.click(await screen.findByText('Delete', { selector: 'button' }));
    await act(async () => fireEvent.click(await screen.findByText('Yes, delete')));
    await waitFor(() => expect(screen.queryAllByText('Weekly')).toHaveLength(0));
    expect(screen.getByText('Other')).toBeTruthy();
    expect(remote.deleted).toEqual(['obj#10']);
    expect(remote.deletedObjects).toEqual(['obj']);
    expect(mem.events.map((e) => e.id)).toEqual(['other']);
  });

  it('a running re-authorisation shows a spinner', async () => {
    remote.fetch = [refuse('Gmail API error: 403 insufficient')];
    remote.reauth.mockImplementationOnce(() => new Promise(() => {}));
    render(<CalendarPage />);
    fireEvent.click(await screen.findByText('Re-authorize'));
    const running = await screen.findByText('Waiting for authorization...');
    expect(running.querySelector('[data-spinner].animate-spin')).not.toBeNull();
  });
});
