import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createSyncStatusLine, statusLineUpdate } from './syncStatusLine';

const friendly = (t: string) => `friendly(${t})`;

describe('status texts', () => {
  it.each([
    ['syncing', null, null, 'Syncing...'],
    ['syncing', { phase: 'messages', current: 3, total: 40 }, null, 'Syncing: 3/40 messages'],
    ['syncing', { phase: 'labels', current: 0, total: 0 }, null, 'Syncing labels...'],
    ['syncing', { phase: 'threads', current: 5, total: 9 }, null, 'Building threads... (5/9)'],
    ['done', null, null, 'Sync complete'],
    ['error', null, 'Login failed: no', 'Sync failed: friendly(Login failed: no)'],
    ['error', null, null, 'Sync failed'],
    ['error', null, '', 'Sync failed'],
  ] as const)('%s %j %j shows %j', (status, progress, error, text) => {
    expect(statusLineUpdate(status, progress, error, friendly)).toMatchObject({ kind: 'show', text });
  });

  it('leaves the text alone for another phase', () => {
    expect(statusLineUpdate('syncing', { phase: 'calendars', current: 1, total: 2 }, null, friendly)).toEqual({ kind: 'keep' });
  });
});

describe('status line', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function line() {
    const texts: (string | null)[] = [];
    const effects = {
      setText: (t: string | null) => texts.push(t),
      friendlyConnectionError: friendly,
      raiseSyncDone: vi.fn(),
      updateUnreadBadge: vi.fn(),
      startBackfill: vi.fn(),
    };
    return { texts, effects, line: createSyncStatusLine(effects) };
  }

  it('clears "Sync complete" after 2 s and a failure after 8 s', () => {
    const { texts, line: l } = line();
    l.handle('a', 'done');
    vi.advanceTimersByTime(1999);
    expect(texts).toEqual(['Sync complete']);
    vi.advanceTimersByTime(1);
    expect(texts).toEqual(['Sync complete', null]);
    l.handle('a', 'error', null, 'x');
    vi.advanceTimersByTime(7999);
    expect(texts.at(-1)).toBe('Sync failed: friendly(x)');
    vi.advanceTimersByTime(1);
    expect(texts.at(-1)).toBeNull();
  });

  it('never lets an earlier success wipe a later failure', () => {
    const { texts, line: l } = line();
    l.handle('a', 'done');
    vi.advanceTimersByTime(1000);
    l.handle('b', 'error', null, 'timeout');
    vi.advanceTimersByTime(1500);
    expect(texts.at(-1)).toBe('Sync failed: friendly(timeout)');
    vi.advanceTimersByTime(6500);
    expect(texts.at(-1)).toBeNull();
  });

  it('keeps a pending clear when a report leaves the text as it is', () => {
    const { texts, line: l } = line();
    l.handle('a', 'done');
    l.handle('a', 'syncing', { phase: 'calendars', current: 0, total: 1 });
    vi.advanceTimersByTime(2000);
    expect(texts).toEqual(['Sync complete', null]);
  });

  it("raises the sync-done event, recounts the badge, and backfills at each account's first done only", () => {
    const { effects, line: l } = line();
    l.handle('a', 'syncing');
    expect(effects.raiseSyncDone).not.toHaveBeenCalled();
    l.handle('a', 'done');
    vi.advanceTimersByTime(1000);
    l.handle('b', 'done');
    l.handle('b', 'error', null, 'x');
    l.handle('a', 'done');
    l.handle('b', 'done');
    expect(effects.raiseSyncDone).toHaveBeenCalledTimes(5);
    expect(effects.updateUnreadBadge).toHaveBeenCalledTimes(4);
    expect(effects.startBackfill.mock.calls).toEqual([['a'], ['b']]);
  });

  it('speaks of changes of state only, not of every periodic pass', () => {
    const { texts, effects, line: l } = line();
    const pass = (status: 'done' | 'error', error?: string, progress?: { phase: string; current: number; total: number }) => {
      l.handle('a', 'syncing');
      l.handle('a', 'syncing', { phase: 'labels', current: 0, total: 0 });
      if (progress) l.handle('a', 'syncing', progress);
      l.handle('a', status, null, error);
      vi.advanceTimersByTime(15_000);
    };
    pass('done'); // the first pass of the page
    expect(texts).toEqual(['Syncing...', 'Syncing labels...', 'Sync complete', null]);
    texts.length = 0;
    pass('done');
    pass('done');
    expect(texts).toEqual([]);
    pass('done', undefined, { phase: 'messages', current: 3, total: 10 }); // new mail
    expect(texts).toEqual(['Syncing: 3/10 messages', 'Sync complete', null]);
    texts.length = 0;
    pass('error', 'timeout');
    pass('error', 'timeout');
    expect(texts).toEqual(['Sync failed: friendly(timeout)', null]);
    texts.length = 0;
    pass('error', 'refused'); // another failure
    pass('done'); // and back
    expect(texts).toEqual(['Sync failed: friendly(refused)', null, 'Sync complete', null]);
    // The views reload and the badge is recounted after every pass all the same.
    expect(effects.raiseSyncDone).toHaveBeenCalledTimes(8);
  });
});
