// The searches of the thread list: the search box's text and a smart
// folder's query, each answered as the threads that hold a hit, best hit
// first. Replaceable so a test can make a search fail on purpose.
import { dbOf } from '../../store/handle';
import { buildSmartFolderSql, type SearchHitRow } from '../../store/smartFolders';
import type { ThreadItem } from '../../store/threadStore';
import { searchMessages, searchRowsToThreads } from '../search/searchMessages';

// The threads of the first `hitLimit` hits, in the order of their first hit;
// `full` when the hits filled the limit, so more may follow.
export interface SmartFolderHits {
  threads: ThreadItem[];
  full: boolean;
}

export interface ListSearch {
  searchThreads(query: string, accountId: string | null, limit: number): Promise<ThreadItem[]>;
  smartFolderThreads(query: string, accountId: string, hitLimit: number): Promise<SmartFolderHits>;
}

const standard: ListSearch = {
  searchThreads: async (query, accountId, limit) => searchRowsToThreads(await searchMessages(query, accountId, limit)),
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
