// The page's thread list in memory: the listed conversations, the open one,
// the multi-selection and the active search. Actions change an item here at
// once, before the database and the server.
import { create } from 'zustand';

export interface ThreadItem {
  id: string;
  accountId: string;
  subject: string | null;
  snippet: string | null;
  lastMessageAt: number;
  messageCount: number;
  isRead: boolean;
  isStarred: boolean;
  isPinned: boolean;
  isMuted: boolean;
  hasAttachments: boolean;
  labelIds: string[];
  fromName: string | null;
  fromAddress: string | null;
}

export interface ThreadState {
  threads: ThreadItem[];
  threadMap: Map<string, ThreadItem>;
  selectedThreadId: string | null;
  // Keeps insertion order: the last one added anchors a range selection.
  selectedThreadIds: Set<string>;
  isLoading: boolean;
  searchQuery: string;
  searchThreadIds: Set<string> | null;
  setThreads(threads: ThreadItem[]): void;
  selectThread(id: string | null): void;
  toggleThreadSelection(id: string): void;
  selectThreadRange(id: string): void;
  clearMultiSelect(): void;
  selectAll(): void;
  selectAllFromHere(): void;
  setLoading(loading: boolean): void;
  updateThread(id: string, changes: Partial<ThreadItem>): void;
  removeThread(id: string): void;
  removeThreads(ids: readonly string[]): void;
  setSearch(query: string, ids: Set<string>): void;
  clearSearch(): void;
}

const mapOf = (threads: readonly ThreadItem[]) => new Map(threads.map((t) => [t.id, t]));

const lastOf = (ids: Set<string>): string | null => {
  let last: string | null = null;
  for (const id of ids) last = id;
  return last;
};

export const useThreadStore = create<ThreadState>()((set, get) => ({
  threads: [],
  threadMap: new Map(),
  selectedThreadId: null,
  selectedThreadIds: new Set(),
  isLoading: false,
  searchQuery: '',
  searchThreadIds: null,

  setThreads(threads) {
    set({ threads, threadMap: mapOf(threads) });
  },

  selectThread(id) {
    set({ selectedThreadId: id, selectedThreadIds: new Set() });
  },

  toggleThreadSelection(id) {
    const next = new Set(get().selectedThreadIds);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    set({ selectedThreadIds: next });
  },

  selectThreadRange(id) {
    const { threads, selectedThreadId, selectedThreadIds } = get();
    const anchor = selectedThreadId ?? lastOf(selectedThreadIds);
    if (anchor === null) {
      set({ selectedThreadIds: new Set([id]) });
      return;
    }
    const from = threads.findIndex((t) => t.id === anchor);
    const to = threads.findIndex((t) => t.id === id);
    if (from < 0 || to < 0) return;
    const next = new Set(selectedThreadIds);
    const [lo, hi] = from <= to ? [from, to] : [to, from];
    for (let i = lo; i <= hi; i++) next.add(threads[i].id);
    set({ selectedThreadIds: next });
  },

  clearMultiSelect() {
    set({ selectedThreadIds: new Set() });
  },

  selectAll() {
    set({ selectedThreadIds: new Set(get().threads.map((t) => t.id)) });
  },

  selectAllFromHere() {
    const { threads, selectedThreadId, selectedThreadIds } = get();
    const start = Math.max(0, threads.findIndex((t) => t.id === selectedThreadId));
    const next = new Set(selectedThreadIds);
    for (const t of threads.slice(start)) next.add(t.id);
    set({ selectedThreadIds: next });
  },

  setLoading(loading) {
    set({ isLoading: loading });
  },

  updateThread(id, changes) {
    const { threads, threadMap } = get();
    if (!threads.some((t) => t.id === id) && !threadMap.has(id)) return;
    const patched = threads.map((t) => (t.id === id ? { ...t, ...changes, id } : t));
    const map = new Map(threadMap);
    const current = map.get(id);
    if (current) map.set(id, { ...current, ...changes, id });
    set({ threads: patched, threadMap: map });
  },

  removeThread(id) {
    get().removeThreads([id]);
  },

  removeThreads(ids) {
    if (ids.length === 0) return;
    const gone = new Set(ids);
    const { threads, threadMap, selectedThreadIds, selectedThreadId } = get();
    const map = new Map(threadMap);
    for (const id of gone) map.delete(id);
    set({
      threads: threads.filter((t) => !gone.has(t.id)),
      threadMap: map,
      selectedThreadIds: new Set([...selectedThreadIds].filter((id) => !gone.has(id))),
      selectedThreadId: selectedThreadId !== null && gone.has(selectedThreadId) ? null : selectedThreadId,
    });
  },

  setSearch(query, ids) {
    set({ searchQuery: query, searchThreadIds: ids });
  },

  clearSearch() {
    set({ searchQuery: '', searchThreadIds: null });
  },
}));
