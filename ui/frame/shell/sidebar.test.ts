import { afterEach, describe, expect, it, vi } from 'vitest';

import { NAV_ITEMS } from '../stores/navItems';
import { accountName, avatarLetter, debounce, pendingChangesText, resolveNavLayout, waitingSendsText } from './navEntries';

const ids = (layout: ReturnType<typeof resolveNavLayout>) => layout.items.map((i) => i.id);
const targets = NAV_ITEMS.map((i) => i.id).filter((id) => id !== 'smart-folders' && id !== 'labels');

describe('navigation entries', () => {
  it('without a configuration lists every target in default order with both sections', () => {
    const layout = resolveNavLayout(null);
    expect([ids(layout), layout.showSmartFolders, layout.showLabels]).toEqual([targets, true, true]);
  });

  it('puts visible configured entries first, drops hidden and unknown ones, appends the unmentioned', () => {
    const layout = resolveNavLayout([
      { id: 'labels', visible: false },
      { id: 'sent', visible: true },
      { id: 'trash', visible: false },
      { id: 'no-such-view', visible: true },
    ]);
    expect(ids(layout)).toEqual(['sent', ...targets.filter((id) => id !== 'sent' && id !== 'trash')]);
    expect([layout.showLabels, layout.showSmartFolders]).toEqual([false, true]);
  });
});

describe('sidebar texts', () => {
  it.each([
    [null, '7seas@x.org', '7', '7seas'],
    ['  ', 'bob@x.org', 'B', 'bob'],
    ['ann', 'a@x.org', 'A', 'ann'],
    [null, '', '?', ''],
  ])('account %s <%s>: letter %s, name %s', (name, email, letter, shown) => {
    expect([avatarLetter(name, email), accountName(name, email)]).toEqual([letter, shown]);
  });

  it.each([
    [1, '1 pending change'],
    [4, '4 pending changes'],
  ])('%i pending', (n, text) => expect(pendingChangesText(n)).toBe(text));

  it.each([
    [1, '1 message waiting to send'],
    [3, '3 messages waiting to send'],
  ])('%i waiting sends', (n, text) => expect(waitingSendsText(n)).toBe(text));
});

describe('reload after sync', () => {
  afterEach(() => vi.useRealTimers());
  it('two sync-done events 300 ms apart reload once, 500 ms after the second', () => {
    vi.useFakeTimers();
    const run = vi.fn();
    const d = debounce(run, 500);
    d.trigger();
    vi.advanceTimersByTime(300);
    d.trigger();
    vi.advanceTimersByTime(499);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
