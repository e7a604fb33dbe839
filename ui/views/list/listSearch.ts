// The searches of the thread list: the search box's text and a smart
// folder's query, each answered as the threads that hold a hit.
import type { ThreadItem } from '../../store/threadStore';

export interface ListSearch {
  searchThreads(query: string, accountId: string | null, limit: number): Promise<ThreadItem[]>;
}

const notYet = async (): Promise<never> => {
  throw new Error('search is not available yet');
};

const installed: ListSearch = { searchThreads: notYet };

export const listSearch: Readonly<ListSearch> = installed;

export function installListSearch(parts: Partial<ListSearch>): () => void {
  const previous = { ...installed };
  Object.assign(installed, parts);
  return () => Object.assign(installed, previous);
}
