import { beforeEach, describe, expect, it } from 'vitest';
import { useThreadStore, type ThreadItem } from './threadStore';

const item = (id: string): ThreadItem => ({
  id, accountId: 'acc', subject: id, snippet: '', lastMessageAt: 0, messageCount: 1, isRead: false, isStarred: false,
  isPinned: false, isMuted: false, hasAttachments: false, labelIds: [], fromName: null, fromAddress: null,
});
const s = useThreadStore.getState;
const selected = () => [...s().selectedThreadIds];

beforeEach(() => {
  useThreadStore.setState({ selectedThreadId: null, selectedThreadIds: new Set(), searchQuery: '', searchThreadIds: null });
  s().setThreads(['A', 'B', 'C', 'D', 'E'].map(item));
});

describe('the thread store', () => {
  it('a range runs from the open thread, in either direction, keeping earlier members', () => {
    s().selectThread('B');
    s().selectThreadRange('D');
    expect(selected()).toEqual(['B', 'C', 'D']);
    s().selectThreadRange('A');
    expect(selected().sort()).toEqual(['A', 'B', 'C', 'D']);
  });

  it('a range without an anchor selects only the id; with the last added as anchor otherwise', () => {
    s().selectThreadRange('C');
    expect(selected()).toEqual(['C']);
    s().toggleThreadSelection('E');
    s().selectThreadRange('D');
    expect(selected().sort()).toEqual(['C', 'D', 'E']);
    s().selectThreadRange('Z');
    expect(selected().sort()).toEqual(['C', 'D', 'E']);
  });

  it('removing the open thread clears it; removing another leaves it', () => {
    s().selectThread('B');
    s().toggleThreadSelection('C');
    s().removeThread('C');
    expect([s().selectedThreadId, selected(), s().threadMap.has('C')]).toEqual(['B', [], false]);
    s().removeThreads(['B', 'D']);
    expect(s().selectedThreadId).toBeNull();
    expect(s().threads.map((t) => t.id)).toEqual(['A', 'E']);
  });

  it('updates listed items in the list and the map, and ignores others', () => {
    s().updateThread('B', { isRead: true });
    expect(s().threads[1].isRead && s().threadMap.get('B')!.isRead).toBe(true);
    const before = s().threads;
    s().updateThread('Z', { isRead: true });
    expect(s().threads).toBe(before);
  });

  it('selects all, or all from the open thread', () => {
    s().selectAllFromHere();
    expect(selected()).toEqual(['A', 'B', 'C', 'D', 'E']);
    s().selectThread('D');
    s().selectAllFromHere();
    expect(selected()).toEqual(['D', 'E']);
    s().clearMultiSelect();
    s().selectAll();
    expect(selected()).toHaveLength(5);
  });

  it('sets and clears the search', () => {
    s().setSearch('invoice', new Set(['A']));
    expect([s().searchQuery, s().searchThreadIds]).toEqual(['invoice', new Set(['A'])]);
    s().clearSearch();
    expect([s().searchQuery, s().searchThreadIds]).toEqual(['', null]);
  });
});
