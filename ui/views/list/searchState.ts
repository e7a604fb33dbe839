// The search box's hits. A search shows the threads that hold a hit, not the
// loaded page narrowed, so a match past the first page is found; a failed
// search shows its failure, never the whole list as if everything matched.
import { create } from 'zustand';

import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { listSearch } from './listSearch';

export const SEARCH_DELAY_MS = 200;
export const SEARCH_LIMIT = 100;
export const MIN_SEARCH_LENGTH = 2;

interface SearchHits {
  // null: no search narrows the list.
  hits: ThreadItem[] | null;
  error: string | null;
  // The hits filled SEARCH_LIMIT: the list says it shows only those.
  capped: boolean;
}

export const useSearchHits = create<SearchHits>()(() => ({ hits: null, error: null, capped: false }));

export const searchCapText = (limit: number = SEARCH_LIMIT): string => `Showing the first ${limit} matches`;

let timer: ReturnType<typeof setTimeout> | null = null;
// Only the newest search may set the hits: an older one that finishes
// later would show results for text no longer in the box.
let generation = 0;

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error ?? 'Unknown error'));

function cancelPending(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

export function clearListSearch(): void {
  cancelPending();
  generation += 1;
  useThreadStore.getState().clearSearch();
  useSearchHits.setState({ hits: null, error: null, capped: false });
}

export async function runListSearch(text: string, accountId: string | null): Promise<void> {
  const mine = ++generation;
  try {
    const { threads: hits, full } = await listSearch.searchThreads(text.trim(), accountId, SEARCH_LIMIT);
    if (mine !== generation) return;
    useThreadStore.setState({ searchThreadIds: new Set(hits.map((t) => t.id)) });
    useSearchHits.setState({ hits, error: null, capped: full });
  } catch (error) {
    if (mine !== generation) return;
    console.error('Search failed:', error);
    useThreadStore.setState({ searchThreadIds: new Set() });
    useSearchHits.setState({ hits: [], error: errorText(error), capped: false });
  }
}

// The box's text changed: the store takes it at once; the search runs once
// typing pauses.
export function typeListSearch(text: string, accountId: string | null, delayMs = SEARCH_DELAY_MS): void {
  cancelPending();
  generation += 1;
  if (text.trim().length < MIN_SEARCH_LENGTH) {
    useThreadStore.setState({ searchQuery: text, searchThreadIds: null });
    useSearchHits.setState({ hits: null, error: null, capped: false });
    return;
  }
  useThreadStore.setState({ searchQuery: text });
  timer = setTimeout(() => {
    timer = null;
    void runListSearch(text, accountId);
  }, delayMs);
}

// After a reload the search in the box is run again over the new mail.
export function rerunListSearch(accountId: string | null): Promise<void> {
  const text = useThreadStore.getState().searchQuery;
  if (text.trim().length < MIN_SEARCH_LENGTH) return Promise.resolve();
  cancelPending();
  return runListSearch(text, accountId);
}
