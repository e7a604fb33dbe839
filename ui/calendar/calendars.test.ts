// The calendar list as the provider hands it on, from collections as the
// client reads them.
import { describe, expect, it } from 'vitest';
import type { CalDavCalendar } from './caldav/davClient';
import { toRemoteCalendars } from './caldavProvider';

const col = (url: string, displayName: string | null, components: string[] = ['VEVENT'], color: string | null = null): CalDavCalendar => ({
  url, displayName, color, components, ctag: null, syncToken: null,
});

describe('toRemoteCalendars', () => {
  it.each<[name: string, collections: CalDavCalendar[], expected: [string, string, string | null, boolean][]]>([
    ['an unnamed second calendar', [col('/a/', 'Work'), col('/b/', null)], [['/a/', 'Work', null, true], ['/b/', 'Calendar 2', null, false]]],
    ['task lists are left out and do not count', [col('/t/', 'Tasks', ['VTODO']), col('/a/', null, ['VEVENT', 'VTODO'], '#ff0000ff')], [['/a/', 'Calendar 1', '#ff0000ff', true]]],
    ['no component set: taken as events', [col('/x/', 'All', [])], [['/x/', 'All', null, true]]],
    ['none', [], []],
  ])('%s', (_, collections, expected) => {
    expect(toRemoteCalendars(collections).map((c) => [c.remoteId, c.displayName, c.color, c.isPrimary])).toEqual(expected);
  });
});
