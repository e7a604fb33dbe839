// Deletions read from a window listing.
import { describe, expect, it } from 'vitest';
import { remoteIdsGone, type StoredEventSpan } from './syncWindow';
import type { CalendarSyncResult, RemoteCalendarEvent } from './types';

const listed = (remoteEventId: string) => ({ remoteEventId }) as RemoteCalendarEvent;
const span = (remoteEventId: string, startTime: number, endTime: number): StoredEventSpan => ({ remoteEventId, startTime, endTime });
const result = (over: Partial<CalendarSyncResult>): CalendarSyncResult => ({ created: [], updated: [], deletedRemoteIds: [], newSyncToken: null, newCtag: null, ...over });
const stored = [span('a', 100, 200), span('b', 150, 160), span('old', 10, 50), span('edge', 50, 101), span('late', 1000, 1100)];

describe('remoteIdsGone', () => {
  it.each<[name: string, r: CalendarSyncResult, gone: string[]]>([
    ['the window listing lacks one', result({ created: [listed('a'), listed('edge')], fullWindow: { start: 100, end: 1000 } }), ['b']],
    ['events outside the window stay', result({ created: [], fullWindow: { start: 100, end: 1000 } }), ['a', 'b', 'edge']],
    ['updated ones count as listed', result({ updated: [listed('a'), listed('b'), listed('edge')], fullWindow: { start: 100, end: 1000 } }), []],
    ['without a window only the named deletions', result({ deletedRemoteIds: ['late'] }), ['late']],
  ])('%s', (_, r, gone) => {
    expect(remoteIdsGone(stored, r).sort()).toEqual(gone);
  });
});
