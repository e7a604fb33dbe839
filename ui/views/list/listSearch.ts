// The searches of the thread list: the search box's text and a smart
// folder's query, each answered as the threads that hold a hit, best hit
// first. Replaceable so a test can make a search fail on purpose.
import { dbOf } from '../../store/handle';
import { buildSmartFolderSql, type SearchHitRow } from '../../store/smartFolders';
import type { ThreadItem } from '../../store/threadStore';
import { searchMessages, searchRowsToThreads } from '../search/searchMessages';

// The threads of the first `hitLimit` hits, in the order of their first hit;
// `full` when the hits filled the limit, so more may follow.
export interface ThreadHits {
  threads: ThreadItem[];
  full: boolean;
}

export interface ListSearch {
  searchThreads(query: string, accountId: string | null, hitLimit: number): Promise<ThreadHits>;
  smartFolderThreads(query: string, accountId: string, hitLimit: number): Promise<ThreadHits>;
}

const standard: ListSearch = {
  searchThreads: async (query, accountId, hitLimit) => {
    const hits = await searchMessages(query, accountId, hitLimit);
    return { threads: await searchRowsToThreads(hits), full: hits.length >= hitLimit };
  },
  smartFolderThreads: async (query, accountId, hitLimit) => {
    const { sql, params } = buildSmartFolderSql(query, accountId, hitLimit);
    const hits = await (await dbOf()).select<SearchHitRow>(sql, params);
    return { threads: await searchRowsToThreads(hits), full: hits.length >= hitLimit };
  },
};

const installed: ListSearch = { ...standard };

export const listSearch: Readonly<ListSearch> = installed;

export function installListSearch(parts: Partial<ListSearch>): () => void {
  const previous = { ...installed };
  Object.assign(installed, parts);
  return () => Object.assign(installed, previous);
}
