// @vitest-environment jsdom
// A row's click by its modifiers: open, toggle into the multi-selection,
// extend a range; and the drag data that names the whole selection.
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { rowLabel, ThreadListRow } from './ThreadListRow';

const item = (id: string, overrides: Partial<ThreadItem> = {}): ThreadItem => ({
  id,
  accountId: 'acc',
  subject: `Subject ${id}`,
  snippet: null,
  lastMessageAt: 0,
  messageCount: 1,
  isRead: true,
  isStarred: false,
  isPinned: false,
  isMuted: false,
  hasAttachments: false,
  labelIds: [],
  fromName: 'Ann',
  fromAddress: 'ann@example.org',
  ...overrides,
});

const ids = ['a', 'b', 'c', 'd'];

function renderRows(onClick: (t: ThreadItem) => void) {
  const { threads, selectedThreadIds } = useThreadStore.getState();
  return render(
    <>
      {threads.map((t) => (
        <ThreadListRow
          key={t.id}
          thread={t}
          isSelected={false}
          onClick={onClick}
          onContextMenu={() => {}}
          showCategoryBadge={false}
          hasFollowUp={false}
          density="default"
          view="inbox"
          inSelection={selectedThreadIds.has(t.id)}
          selectionIds={[...selectedThreadIds]}
        />
      ))}
    </>,
  );
}

afterEach(() => {
  cleanup();
  useThreadStore.setState({ threads: [], threadMap: new Map(), selectedThreadIds: new Set(), selectedThreadId: null });
});

const row = (id: string) => document.querySelector(`[data-thread-row="${id}"]`)!;
const selection = () => [...useThreadStore.getState().selectedThreadIds].sort();

describe('a row click', () => {
  type Case = [what: string, open: string | null, before: string[], click: string, modifiers: Partial<MouseEvent>, opened: boolean, after: string[]];
  const cases: Case[] = [
    ['plain click without a selection opens', null, [], 'b', {}, true, []],
    ['plain click while a selection exists toggles instead', null, ['a'], 'c', {}, false, ['a', 'c']],
    ['plain click on a selected row takes it out', null, ['a', 'c'], 'c', {}, false, ['a']],
    ['ctrl adds', null, [], 'b', { ctrlKey: true }, false, ['b']],
    ['meta adds', null, [], 'd', { metaKey: true }, false, ['d']],
    ['shift extends from the open thread', 'b', [], 'd', { shiftKey: true }, false, ['b', 'c', 'd']],
    ['shift extends upwards from the last selected', null, ['d'], 'b', { shiftKey: true }, false, ['b', 'c', 'd']],
  ];
  it.each(cases)('%s', (_what, open, before, click, modifiers, opened, after) => {
    useThreadStore.getState().setThreads(ids.map((id) => item(id)));
    useThreadStore.setState({ selectedThreadId: open, selectedThreadIds: new Set(before) });
    const onClick = vi.fn();
    renderRows(onClick);
    fireEvent.click(row(click), modifiers);
    expect(onClick).toHaveBeenCalledTimes(opened ? 1 : 0);
    if (opened) expect(onClick.mock.calls[0][0].id).toBe(click);
    expect(selection()).toEqual(after);
  });
});

describe('rowLabel', () => {
  it.each([
    ['unread, with a name', item('x', { isRead: false }), 'Unread email from Ann: Subject x'],
    ['read, address only', item('x', { fromName: null }), 'email from ann@example.org: Subject x'],
    ['nothing known', item('x', { fromName: null, fromAddress: null, subject: null }), 'email from Unknown: (No subject)'],
  ])('%s', (_what, thread, label) => {
    expect(rowLabel(thread)).toBe(label);
  });
});
