// What a window listing says about the events already stored: a provider
// without change tracking lists the whole window, so a stored event of that
// window missing from the listing was deleted on the server.
import type { CalendarSyncResult } from './types';

export interface StoredEventSpan {
  remoteEventId: string;
  startTime: number;
  endTime: number;
}

export function remoteIdsGone(stored: readonly StoredEventSpan[], result: CalendarSyncResult): string[] {
  const gone = new Set(result.deletedRemoteIds);
  const window = result.fullWindow;
  if (window) {
    const listed = new Set([...result.created, ...result.updated].map((e) => e.remoteEventId));
    for (const e of stored) {
      const inWindow = e.endTime > window.start && e.startTime < window.end;
      if (inWindow && !listed.has(e.remoteEventId)) gone.add(e.remoteEventId);
    }
  }
  return [...gone];
}
