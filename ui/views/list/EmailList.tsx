// The column of conversations of the mail page: search, title and count,
// read filter, split-inbox tabs, bulk bar, bundles, pages of 50 and the
// empty states.
import { ChevronDown, ChevronRight, Folder, Package } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type Ref } from 'react';

import { choiceHandlers } from '../../frame/kit';
import { useAccountStore } from '../../store/accountStore';
import { useLabelStore } from '../../store/labelStore';
import { getMessagesForThread } from '../../store/messages';
import { useSmartFolderStore } from '../../store/smartFolderStore';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { BulkBar } from './BulkBar';
import { CategoryTabs } from './CategoryTabs';
import { EmptyListState } from './EmptyListState';
import { effectiveCategory, useMailPage, type ListDensity, type ListReadFilter } from './mailPage';
import { loadThreadDetails, NO_DETAILS, organisation, type ThreadDetails } from './organisation';
import { clearListSearch, rerunListSearch, searchCapText, useSearchHits } from './searchState';
import { useHeldView } from './heldView';
import { ThreadListRow } from './ThreadListRow';
import { ThreadSearchBox } from './ThreadSearchBox';
import { WindowedItems, type WindowItem, type WindowItemKind } from './WindowedItems';
import { applyReadFilter, isSmartFolderView, loadThreadPage, rowsOutsideBundles, type ListSource } from './threadPages';
import { isNavigationView, SMART_FOLDER_VIEW_PREFIX, THREAD_PAGE_SIZE } from './viewLabels';

export const SYNC_RELOAD_DELAY_MS = 50;
const MORE_THRESHOLD_PX = 200;
// The fade of the first 15 rows is over 620 ms after their page came in.
const FADE_WINDOW_MS = 700;
const NO_COUNTS: ReadonlyMap<string, number> = new Map();
// A row's and the divider's height before a drawn one is measured.
const ROW_HEIGHTS: Record<ListDensity, Record<WindowItemKind, number>> = {
  compact: { row: 53, divider: 25 },
  default: { row: 77, divider: 25 },
  spacious: { row: 85, divider: 25 },
};

interface ListItem extends WindowItem {
  thread: ThreadItem | null;
  // The thread's place in the rows (the first ones fade in).
  position: number;
}

function listTitle(view: string, category: string, split: boolean, folderName: string | null, labelName: string | null): string {
  if (isSmartFolderView(view)) return folderName ?? 'Smart Folder';
  if (view === 'inbox' && split) return `Inbox \u2014 ${category}`;
  if (isNavigationView(view)) return view.charAt(0).toUpperCase() + view.slice(1);
  return labelName ?? view;
}

const splitAddresses = (text: string | null): string[] =>
  (text ?? '').split(',').map((a) => a.trim()).filter((a) => a !== '');

export function EmailList({ width, listRef }: { width?: number; listRef?: Ref<HTMLDivElement> }) {
  const live = useMailPage();
  const accountId = useAccountStore((s) => s.activeAccountId);
  const liveCategory = effectiveCategory(live);
  const liveFolderId = isSmartFolderView(live.view) ? live.view.slice(SMART_FOLDER_VIEW_PREFIX.length) : null;
  const folderQuery = useSmartFolderStore((s) => (liveFolderId === null ? null : (s.folders.find((f) => f.id === liveFolderId)?.query ?? null)));
  const source = useMemo<ListSource | null>(
    () => (accountId ? { accountId, view: live.view, category: liveCategory, smartFolderQuery: folderQuery } : null),
    [accountId, live.view, liveCategory, folderQuery],
  );
  // The source whose page the store holds: until the view's first page is
  // in, the list shows the previous view's rows, and for a moment the
  // previous view itself (heldView.ts).
  const [listedSource, setListedSource] = useState<ListSource | null>(null);
  const listed = source !== null && listedSource === source;
  const env = useHeldView(live, source, listed);
  const holding = env !== live;
  const { view, threadId: openThreadId, readFilter, emailDensity: density, split } = env;
  const category = effectiveCategory(env);
  const account = useAccountStore((s) => s.accounts.find((a) => a.id === s.activeAccountId) ?? null);
  const folderId = isSmartFolderView(view) ? view.slice(SMART_FOLDER_VIEW_PREFIX.length) : null;
  const folder = useSmartFolderStore((s) => (folderId === null ? null : (s.folders.find((f) => f.id === folderId) ?? null)));
  const labelName = useLabelStore((s) => s.labels.find((l) => l.id === view)?.name ?? null);
  const threads = useThreadStore((s) => s.threads);
  const isLoading = useThreadStore((s) => s.isLoading);
  const searchQuery = useThreadStore((s) => s.searchQuery);
  const selection = useThreadStore((s) => s.selectedThreadIds);
  const { hits, error: searchError, capped } = useSearchHits();

  const [hasMore, setHasMore] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const [details, setDetails] = useState<ThreadDetails>(NO_DETAILS);
  const [unreadCounts, setUnreadCounts] = useState<ReadonlyMap<string, number>>(NO_COUNTS);
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const scroller = useRef<HTMLDivElement>(null);
  const loadingMoreRef = useRef(false);
  const hasMoreRef = useRef(true);
  const pageShownAt = useRef(-Infinity);

  const sourceRef = useRef(source);
  sourceRef.current = source;

  const setMore = (more: boolean) => {
    hasMoreRef.current = more;
    setHasMore(more);
  };

  // The first page; after a sync as many rows as were loaded, keeping the
  // search in the box and running it again over the new mail.
  const loadFirst = useCallback(async (afterSync: boolean) => {
    const from = sourceRef.current;
    const store = useThreadStore.getState();
    if (!from) {
      store.setThreads([]);
      return;
    }
    if (!afterSync) clearListSearch();
    const limit = afterSync ? Math.max(THREAD_PAGE_SIZE, store.threads.length) : THREAD_PAGE_SIZE;
    store.setLoading(true);
    if (!afterSync) setMore(true);
    try {
      const page = await loadThreadPage(from, 0, limit);
      if (sourceRef.current !== from) return;
      if (!afterSync) pageShownAt.current = performance.now();
      useThreadStore.getState().setThreads(page.threads);
      setListedSource(from);
      setMore(page.hasMore);
    } catch (error) {
      console.error('Failed to load threads:', error);
    } finally {
      useThreadStore.getState().setLoading(false);
    }
    if (afterSync) await rerunListSearch(from.accountId);
  }, []);

  useEffect(() => {
    void loadFirst(false);
  }, [source, loadFirst]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onDone = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        void loadFirst(true);
      }, SYNC_RELOAD_DELAY_MS);
    };
    window.addEventListener('tamsel-sync-done', onDone);
    return () => {
      window.removeEventListener('tamsel-sync-done', onDone);
      if (timer !== null) clearTimeout(timer);
    };
  }, [source, loadFirst]);

  const loadMore = useCallback(async () => {
    const from = sourceRef.current;
    if (!from || loadingMoreRef.current || !hasMoreRef.current || isSmartFolderView(from.view)) return;
    loadingMoreRef.current = true;
    setLoadingMore(true);
    try {
      const page = await loadThreadPage(from, useThreadStore.getState().threads.length);
      if (sourceRef.current !== from) return;
      if (page.threads.length > 0) {
        const known = new Set(useThreadStore.getState().threads.map((t) => t.id));
        useThreadStore.getState().setThreads([...useThreadStore.getState().threads, ...page.threads.filter((t) => !known.has(t.id))]);
      }
      setMore(page.hasMore);
    } catch (error) {
      console.error('Failed to load more threads:', error);
    } finally {
      loadingMoreRef.current = false;
      setLoadingMore(false);
    }
  }, []);

  const onScroll = () => {
    const el = scroller.current;
    if (el && el.scrollHeight - el.scrollTop - el.clientHeight < MORE_THRESHOLD_PX) void loadMore();
  };

  // A page that does not fill the column gives no scroll event: ask again
  // whenever the list grew and still leaves room.
  useEffect(() => {
    if (hits === null && threads.length > 0) onScroll();
  });

  const shown = hits ?? threads;
  const idsKey = shown.map((t) => t.id).join('\n');
  useEffect(() => {
    if (!accountId) {
      setDetails(NO_DETAILS);
      return;
    }
    let current = true;
    loadThreadDetails(accountId, view, category, idsKey === '' ? [] : idsKey.split('\n'))
      .then((d) => current && setDetails(d))
      .catch((error) => {
        console.error('Failed to load thread metadata:', error);
        if (current) setDetails(NO_DETAILS);
      });
    return () => {
      current = false;
    };
  }, [accountId, view, category, idsKey]);

  // The tabs' unread counts walk every unread inbox thread. They wait until
  // the view's own page is in, since the database answers one statement at
  // a time and the page must not queue behind them.
  const tabs = view === 'inbox' && split;
  useEffect(() => {
    if (!accountId || !tabs) {
      setUnreadCounts(NO_COUNTS);
      return;
    }
    if (!listed) return;
    let current = true;
    organisation
      .getCategoryUnreadCounts(accountId)
      .then((counts) => current && setUnreadCounts(counts))
      .catch((error) => {
        console.error('Failed to count unread threads:', error);
        if (current) setUnreadCounts(NO_COUNTS);
      });
    return () => {
      current = false;
    };
  }, [accountId, tabs, listed, idsKey]);

  const filtered = useMemo(() => applyReadFilter(shown, readFilter), [shown, readFilter]);
  const unifiedInbox = view === 'inbox' && category === 'All';
  const bundled = useMemo(() => new Set(details.bundleRules.map((r) => r.category)), [details.bundleRules]);
  const rows = useMemo(
    () => (unifiedInbox ? rowsOutsideBundles(filtered, details.categories, bundled, details.heldIds) : filtered),
    [unifiedInbox, filtered, details.categories, bundled, details.heldIds],
  );

  // The open thread's row comes into view with the least movement: the
  // window brings in its rows; a row of an open bundle is drawn already.
  useEffect(() => {
    if (!openThreadId) return;
    const rows = scroller.current?.querySelectorAll<HTMLElement>('[data-bundle] [data-thread-row]') ?? [];
    [...rows].find((row) => row.dataset.threadRow === openThreadId)?.scrollIntoView?.({ block: 'nearest' });
  }, [openThreadId]);

  const openRow = useCallback(
    (thread: ThreadItem) => {
      if (view !== 'drafts') {
        env.openThread(thread.id);
        return;
      }
      void (async () => {
        try {
          const messages = await getMessagesForThread(thread.accountId, thread.id);
          const last = messages[messages.length - 1];
          if (!last) return;
          // An IMAP draft is replaced by its next save only when the
          // composer knows it as the draft it edits.
          const draftId = account?.provider === 'imap' ? last.id : null;
          env.openDraft({
            to: splitAddresses(last.to_addresses),
            cc: splitAddresses(last.cc_addresses),
            bcc: splitAddresses(last.bcc_addresses),
            subject: last.subject ?? '',
            bodyHtml: last.body_html || last.body_text || '',
            threadId: thread.id,
            draftId,
          });
        } catch (error) {
          console.error('Failed to open draft:', error);
        }
      })();
    },
    [view, env, account],
  );
  const openMenu = useCallback((e: MouseEvent, threadId: string) => env.openThreadMenu({ x: e.clientX, y: e.clientY }, threadId), [env]);
  const selectionIds = useMemo(() => [...selection], [selection]);

  // The first rows fade in one after another when a view's page comes in;
  // a row the window draws again later, scrolled back to, is not faded again.
  const fading = (position: number) => position < 15 && performance.now() - pageShownAt.current < FADE_WINDOW_MS;
  const row = (thread: ThreadItem, indented = false, position = Infinity) => (
    <div
      key={thread.id}
      className={indented ? 'pl-6' : undefined}
      style={fading(position) ? { animation: 'fadeIn 200ms ease-out both', animationDelay: `${position * 30}ms` } : undefined}
    >
      <ThreadListRow
        thread={thread}
        isSelected={thread.id === openThreadId}
        onClick={openRow}
        onContextMenu={openMenu}
        category={details.categories.get(thread.id)}
        showCategoryBadge={unifiedInbox}
        hasFollowUp={details.followUps.has(thread.id)}
        density={density}
        view={view}
        inSelection={selection.has(thread.id)}
        selectionIds={selectionIds}
      />
    </div>
  );

  // The rows as the window draws them: a divider before the first row that
  // is not pinned when pinned rows stand above it.
  const windowItems = useMemo<ListItem[]>(() => {
    const items: ListItem[] = [];
    rows.forEach((thread, i) => {
      if (i > 0 && !thread.isPinned && rows[i - 1].isPinned) items.push({ key: 'other-emails', kind: 'divider', thread: null, position: i });
      items.push({ key: thread.id, kind: 'row', thread, position: i });
    });
    return items;
  }, [rows]);
  const windowItem = (item: ListItem) =>
    item.thread === null ? (
      <div data-testid="other-emails" className="px-3 py-1 text-[11px] font-medium uppercase text-text-tertiary">
        Other emails
      </div>
    ) : (
      row(item.thread, false, item.position)
    );

  const bundleRows = unifiedInbox
    ? details.bundleRules.flatMap((rule) => {
        const summary = details.bundleSummaries.get(rule.category);
        if (!summary || summary.count <= 0) return [];
        const open = expanded.has(rule.category);
        return [
          <div key={`bundle-${rule.category}`} data-bundle={rule.category}>
            <button
              type="button"
              onClick={() =>
                setExpanded((now) => {
                  const next = new Set(now);
                  if (next.has(rule.category)) next.delete(rule.category);
                  else next.add(rule.category);
                  return next;
                })
              }
              className="flex w-full items-start gap-3 border-b border-border-secondary px-3 py-2.5 text-left hover:bg-bg-hover"
            >
              <Package size={18} className="mt-0.5 text-text-secondary" />
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2 text-sm font-medium text-text-primary">
                  {rule.category}
                  <span className="text-xs text-text-tertiary">{summary.count}</span>
                  {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                </div>
                <div className="truncate text-xs text-text-tertiary">
                  {summary.latestSender ? `${summary.latestSender}: ` : ''}
                  {summary.latestSubject ?? ''}
                </div>
              </div>
            </button>
            {open && filtered.filter((t) => details.categories.get(t.id) === rule.category).map((t) => row(t, true))}
          </div>,
        ];
      })
    : [];

  const body = () => {
    if (searchError !== null) {
      return (
        <div data-testid="search-error" role="alert" className="flex flex-1">
          <env.kit.EmptyState title="Search failed" subtitle={searchError} illustration={env.kit.illustrations.noResults} />
        </div>
      );
    }
    // A view held for a moment shows what it showed, not the loading page's skeleton.
    if (isLoading && !holding && threads.length === 0 && hits === null) return <env.kit.ThreadListSkeleton />;
    if (filtered.length === 0 && details.bundleRules.length === 0) {
      return <EmptyListState searchQuery={searchQuery} activeAccountId={accountId} activeLabel={view} readFilter={readFilter} activeCategory={category} />;
    }
    return (
      <>
        {bundleRows}
        <WindowedItems items={windowItems} scroller={scroller} estimate={ROW_HEIGHTS[density]} showKey={openThreadId} render={windowItem} />
        {hits === null && loadingMore && <div data-testid="list-footer" className="py-3 text-center text-xs text-text-tertiary">Loading more...</div>}
        {hits !== null && capped && <div data-testid="list-footer" className="py-3 text-center text-xs text-text-tertiary">{searchCapText()}</div>}
        {hits === null && !loadingMore && !hasMore && threads.length > THREAD_PAGE_SIZE && (
          <div data-testid="list-footer" className="py-3 text-center text-xs text-text-tertiary">All conversations loaded</div>
        )}
      </>
    );
  };

  const count = filtered.length;
  return (
    <div
      ref={listRef}
      data-testid="email-list"
      style={env.readingPanePosition === 'right' && width !== undefined ? { width } : undefined}
      className={`flex min-h-0 flex-col border-r border-border-primary bg-bg-primary ${env.readingPanePosition === 'right' ? 'min-w-[240px] shrink-0' : 'flex-1'}`}
    >
      <ThreadSearchBox />
      <div className="flex items-center gap-2 px-3 py-2">
        <div className="min-w-0 flex-1">
          <h2 data-testid="list-title" className="flex items-center gap-1 truncate text-base font-semibold text-text-primary">
            {isSmartFolderView(view) && <Folder size={14} />}
            {listTitle(view, category, split && view === 'inbox', folder?.name ?? null, labelName)}
          </h2>
          <div data-testid="list-count" className="text-xs text-text-tertiary">
            {count} conversation{count === 1 ? '' : 's'}
          </div>
        </div>
        <select
          data-testid="read-filter"
          value={readFilter}
          {...choiceHandlers((value) => env.setReadFilter(value as ListReadFilter))}
          className="rounded border border-border-primary bg-bg-secondary px-1.5 py-1 text-xs text-text-primary"
        >
          <option value="all">All</option>
          <option value="unread">Unread</option>
          <option value="read">Read</option>
        </select>
      </div>
      {view === 'inbox' && split && (
        <CategoryTabs activeCategory={category} onCategoryChange={(c) => env.navigateTo('inbox', { category: c })} unreadCounts={unreadCounts} />
      )}
      <BulkBar accountId={accountId} view={view} filtered={filtered} />
      <div ref={scroller} onScroll={onScroll} data-testid="thread-scroller" className="relative flex min-h-0 flex-1 flex-col overflow-y-auto">
        {body()}
      </div>
    </div>
  );
}
