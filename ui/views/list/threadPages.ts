// The pages of the thread list, read from the store: a system view or a
// label by label, the split inbox by category, a smart folder by its query.
import { getLabelIdsOfThreads, getThreadsForCategory, getThreadsForLabel, type ThreadRow } from '../../store/threads';
import { threadItemOf } from '../../store/threadItems';
import type { ThreadItem } from '../../store/threadStore';
import { listSearch } from './listSearch';
import { labelIdOfView, SMART_FOLDER_VIEW_PREFIX, THREAD_PAGE_SIZE } from './viewLabels';

export interface ListSource {
  accountId: string;
  view: string;
  // "All" unless the inbox is split.
  category: string;
  // The smart folder's query when the view is one and the folder is known.
  smartFolderQuery: string | null;
}

export interface ThreadPage {
  threads: ThreadItem[];
  hasMore: boolean;
}

const labelsRead = (row: ThreadRow): row is ThreadRow & { label_ids: string } => typeof row.label_ids === 'string';

// The rows of one account as list items: with the labels they were read
// with, else their labels read in one go.
export async function toThreadItems(accountId: string, rows: readonly ThreadRow[]): Promise<ThreadItem[]> {
  if (rows.length === 0) return [];
  if (rows.every(labelsRead)) return rows.map((row) => threadItemOf(row, JSON.parse(row.label_ids) as string[]));
  const labels = await getLabelIdsOfThreads(accountId, rows.map((r) => r.id));
  return rows.map((row) => threadItemOf(row, labels.get(row.id) ?? []));
}

export const isSmartFolderView = (view: string): boolean => view.startsWith(SMART_FOLDER_VIEW_PREFIX);

async function rows(source: ListSource, limit: number, offset: number): Promise<ThreadRow[]> {
  if (source.view === 'inbox' && source.category !== 'All') {
    return getThreadsForCategory(source.accountId, source.category, limit, offset);
  }
  const label = labelIdOfView(source.view);
  return getThreadsForLabel(source.accountId, label === '' ? null : label, limit, offset);
}

// `limit` rows from `offset`; more may follow when the page came back full.
// A smart folder pages over its hits as the other views over their rows:
// the hits of the threads shown and the next page's are read again, and
// more of them while several hits of one thread leave the page short.
export async function loadThreadPage(source: ListSource, offset: number, limit = THREAD_PAGE_SIZE): Promise<ThreadPage> {
  if (isSmartFolderView(source.view)) {
    if (source.smartFolderQuery === null) return { threads: [], hasMore: false };
    for (let hitLimit = offset + limit; ; hitLimit *= 2) {
      const { threads, full } = await listSearch.smartFolderThreads(source.smartFolderQuery, source.accountId, hitLimit);
      const page = threads.slice(offset, offset + limit);
      if (page.length === limit || !full) return { threads: page, hasMore: full || threads.length > offset + limit };
    }
  }
  const page = await rows(source, limit, offset);
  return { threads: await toThreadItems(source.accountId, page), hasMore: page.length === limit };
}

export type ReadFilterValue = 'all' | 'read' | 'unread';

export function applyReadFilter(threads: readonly ThreadItem[], filter: ReadFilterValue): ThreadItem[] {
  if (filter === 'all') return [...threads];
  return threads.filter((t) => (filter === 'unread' ? !t.isRead : t.isRead));
}

// The rows of the unified inbox leave out what its bundles hold: threads of a
// bundled category and held threads.
export function rowsOutsideBundles(
  threads: readonly ThreadItem[],
  categories: ReadonlyMap<string, string>,
  bundledCategories: ReadonlySet<string>,
  held: ReadonlySet<string>,
): ThreadItem[] {
  return threads.filter((t) => {
    if (held.has(t.id)) return false;
    const category = categories.get(t.id);
    return category === undefined || !bundledCategories.has(category);
  });
}
