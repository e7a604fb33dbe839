// @vitest-environment jsdom
// The thread list on the real store: paging ends where the mail does, a
// search finds hits past the loaded page and survives a sync reload, the
// read filter narrows, and a failed search says so instead of showing the
// whole list as if everything matched.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { useAccountStore } from '../../store/accountStore';
import { runMigrations } from '../../store/index';
import { upsertMessages } from '../../store/messages';
import { getDb } from '../../store/store';
import { seedAccount, messageRecord, threadRecord } from '../../store/testing/mail';
import { useStoreHost } from '../../store/testing/host';
import { insertThreadLabels, upsertThreads } from '../../store/threads';
import { useSmartFolderStore } from '../../store/smartFolderStore';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import type { SqlHandle } from '../../store/types';
import { EmailList } from './EmailList';
import { installListSearch, type ThreadHits } from './listSearch';
import { VIEW_HOLD_MS } from './heldView';
import { MailPageProvider, type ListReadFilter, type MailPageEnv, type MailPageKit } from './mailPage';
import { installOrganisationServices } from './organisation';
import { clearListSearch } from './searchState';

useStoreHost();

const kit: MailPageKit = {
  EmptyState: ({ title, subtitle }) => (
    <div data-testid="empty">
      <p>{title}</p>
      {subtitle && <p>{subtitle}</p>}
    </div>
  ),
  ThreadListSkeleton: () => <div data-testid="skeleton" />,
  ReadingPaneSkeleton: () => <div />,
  InputDialog: () => null,
  ErrorBoundary: ({ children }: { children?: ReactNode }) => <>{children}</>,
  illustrations: { inbox: <span />, noResults: <span />, noAccount: <span />, emptyBox: <span />, readingPane: <span /> },
};

function env(overrides: Partial<MailPageEnv> = {}): MailPageEnv {
  return {
    view: 'inbox',
    threadId: null,
    routeCategory: 'Primary',
    readingPanePosition: 'right',
    emailListWidth: 320,
    setEmailListWidth: () => {},
    readFilter: 'all',
    setReadFilter: () => {},
    emailDensity: 'default',
    split: false,
    openThread: () => {},
    navigateTo: () => {},
    openThreadMenu: () => {},
    openDraft: () => {},
    ThreadView: null,
    kit,
    ...overrides,
  };
}

let db: SqlHandle;
beforeAll(async () => {
  await runMigrations({ info: () => {}, warn: () => {} });
  db = await getDb();
});

afterEach(() => {
  cleanup();
  clearListSearch();
  useThreadStore.setState({ threads: [], threadMap: new Map(), selectedThreadIds: new Set() });
});

// `count` inbox threads of one message each, newest first by number; every
// third is read. Subjects "<account> <n>" unless `subject` says otherwise.
async function seedInbox(account: string, count: number, subject = (n: number) => `${account} ${n}`): Promise<void> {
  await seedAccount(db, account);
  const ids = Array.from({ length: count }, (_, n) => n);
  await upsertThreads(
    ids.map((n) => threadRecord(`${account}-t${n}`, { accountId: account, subject: subject(n), lastMessageAt: 1_000_000 - n, isRead: n % 3 === 0 })),
    db,
  );
  await upsertMessages(
    ids.map((n) =>
      messageRecord(`${account}-m${n}`, `${account}-t${n}`, { accountId: account, subject: subject(n), date: 1_000_000 - n, isRead: n % 3 === 0 }),
    ),
    db,
  );
  await insertThreadLabels(account, ids.map((n) => ({ threadId: `${account}-t${n}`, labelId: 'INBOX' })), db);
}

function show(account: string, overrides: Partial<MailPageEnv> = {}) {
  useAccountStore.setState({ accounts: [], activeAccountId: account });
  return render(
    <MailPageProvider env={env(overrides)}>
      <EmailList />
    </MailPageProvider>,
  );
}

const rowIds = () => [...document.querySelectorAll('[data-thread-row]')].map((el) => el.getAttribute('data-thread-row'));
const footer = () => screen.queryByTestId('list-footer')?.textContent ?? null;
const countText = () => screen.getByTestId('list-count').textContent;

describe('the thread list', () => {
  // Without a layout every page "fits", so the list asks for the next one
  // until the store has no more: what is left is where paging ends.
  it.each([
    ['exactly one page', 50, 'page50', null],
    ['one thread past a page', 51, 'page51', 'All conversations loaded'],
    ['less than a page', 3, 'page3', null],
  ])('%s: %i threads', async (_what, count, account, end) => {
    await seedInbox(account, count);
    show(account);
    await waitFor(() => expect(rowIds()).toHaveLength(count));
    await waitFor(() => expect(screen.queryByText('Loading more...')).toBeNull());
    expect(footer()).toBe(end);
    expect(countText()).toBe(`${count} conversations`);
  });

  it('a search finds a thread past the loaded page and is kept, and run again, across a sync reload', async () => {
    await seedInbox('srch', 120, (n) => (n === 110 ? 'zebra crossing' : `plain ${n}`));
    // Pages are loaded as the list needs them; the search must not depend
    // on what the list holds.
    show('srch');
    await waitFor(() => expect(rowIds().length).toBeGreaterThanOrEqual(50));
    const box = screen.getByTestId('thread-search') as HTMLInputElement;
    fireEvent.change(box, { target: { value: 'zebra' } });
    await waitFor(() => expect(rowIds()).toEqual(['srch-t110']));
    expect(countText()).toBe('1 conversation');

    const loaded = useThreadStore.getState().threads.length;
    await upsertThreads([threadRecord('srch-new', { accountId: 'srch', subject: 'zebra again', lastMessageAt: 2_000_000 })], db);
    await upsertMessages([messageRecord('srch-mnew', 'srch-new', { accountId: 'srch', subject: 'zebra again', date: 2_000_000 })], db);
    await insertThreadLabels('srch', [{ threadId: 'srch-new', labelId: 'INBOX' }], db);
    act(() => {
      window.dispatchEvent(new Event('tamsel-sync-done'));
      window.dispatchEvent(new Event('tamsel-sync-done'));
    });
    await waitFor(() => expect(rowIds()).toEqual(['srch-new', 'srch-t110']));
    expect(box.value).toBe('zebra');
    // The list under the search was read again as far as it had been
    // loaded, the new thread at its top.
    expect(useThreadStore.getState().threads.length).toBe(loaded);
    expect(useThreadStore.getState().threads[0].id).toBe('srch-new');

    fireEvent.keyDown(box, { key: 'Escape' });
    await waitFor(() => expect(rowIds().length).toBeGreaterThan(2));
    expect(box.value).toBe('');
  });

  it('one character filters nothing', async () => {
    await seedInbox('one', 5, (n) => `w${n}`);
    show('one');
    await waitFor(() => expect(rowIds()).toHaveLength(5));
    fireEvent.change(screen.getByTestId('thread-search'), { target: { value: 'w' } });
    await new Promise((r) => setTimeout(r, 300));
    expect(rowIds()).toHaveLength(5);
  });

  it.each<[ListReadFilter, number, string | null]>([
    ['unread', 6, null],
    ['read', 3, null],
    ['all', 9, null],
  ])('the read filter "%s" shows %i of 9', async (filter, shown) => {
    const account = `filter-${filter}`;
    await seedInbox(account, 9);
    show(account, { readFilter: filter });
    await waitFor(() => expect(rowIds()).toHaveLength(shown));
    expect(countText()).toBe(`${shown} conversations`);
  });

  it('the read filter that leaves nothing says so', async () => {
    await seedAccount(db, 'allread');
    await upsertThreads([threadRecord('ar-1', { accountId: 'allread', isRead: true })], db);
    await insertThreadLabels('allread', [{ threadId: 'ar-1', labelId: 'INBOX' }], db);
    show('allread', { readFilter: 'unread' });
    await waitFor(() => expect(screen.getByTestId('empty-list').getAttribute('data-empty-title')).toBe('No unread emails'));
    expect(countText()).toBe('0 conversations');
  });

  // A search stops at its limit: the list says so rather than passing the
  // first hits off as all of them.
  it('a search past its limit says it shows the first matches', async () => {
    await seedInbox('cap', 130, (n) => `invoice ${n}`);
    show('cap');
    await waitFor(() => expect(rowIds().length).toBeGreaterThan(0));
    fireEvent.change(screen.getByTestId('thread-search'), { target: { value: 'invoice' } });
    await waitFor(() => expect(screen.getByText('Showing the first 100 matches')).toBeTruthy());
    expect(rowIds()).toHaveLength(100);
    fireEvent.change(screen.getByTestId('thread-search'), { target: { value: 'invoice 12' } });
    await waitFor(() => expect(rowIds()).toHaveLength(12));
    expect(screen.queryByText('Showing the first 100 matches')).toBeNull();
  }, 60_000);

  it('a failed search shows its failure, not the unfiltered list', async () => {
    await seedInbox('fail', 4);
    const restore = installListSearch({ searchThreads: () => Promise.reject(new Error('fts5: syntax error near "x"')) });
    try {
      show('fail');
      await waitFor(() => expect(rowIds()).toHaveLength(4));
      fireEvent.change(screen.getByTestId('thread-search'), { target: { value: 'anything' } });
      await waitFor(() => expect(screen.getByTestId('search-error').textContent).toContain('fts5: syntax error near "x"'));
      expect(rowIds()).toEqual([]);
      expect(countText()).toBe('0 conversations');
    } finally {
      restore();
    }
  });

  it('an empty inbox says it is syncing until the first synchronisation has finished', async () => {
    await seedAccount(db, 'fresh');
    show('fresh');
    await waitFor(() => expect(screen.getByTestId('empty-list').getAttribute('data-empty-title')).toBe('Syncing...'));
    await db.execute("UPDATE accounts SET history_id = 'imap-synced-1' WHERE id = 'fresh'", []);
    act(() => void window.dispatchEvent(new Event('tamsel-sync-done')));
    await waitFor(() => expect(screen.getByTestId('empty-list').getAttribute('data-empty-title')).toBe("You're all caught up"));
  });

  it('a view without mail shows its empty state', async () => {
    await seedAccount(db, 'empty');
    show('empty', { view: 'trash' });
    await waitFor(() => expect(screen.getByTestId('empty-list').getAttribute('data-empty-title')).toBe('Trash is empty'));
  });
});

// The tabs' counts walk every unread inbox thread: they must not hold up the
// view's first page, and a list without tabs never asks for them.
describe('the split inbox counts', () => {
  async function countsAsked(account: string, split: boolean): Promise<number[]> {
    const rowsWhenAsked: number[] = [];
    const uninstall = installOrganisationServices({
      getCategoryUnreadCounts: async () => {
        rowsWhenAsked.push(useThreadStore.getState().threads.length);
        return new Map([['Primary', 7]]);
      },
    });
    try {
      await seedInbox(account, 5);
      show(account, { split, routeCategory: 'All' });
      await waitFor(() => expect(rowIds()).toHaveLength(5));
      if (split) await waitFor(() => expect(screen.getByTestId('category-unread').textContent).toBe('7'));
      return rowsWhenAsked;
    } finally {
      uninstall();
    }
  }

  it.each([
    ['the split inbox counts once its page is in', true, [5]],
    ['the unified inbox never counts', false, []],
  ])('%s', async (_what, split, expected) => {
    expect(await countsAsked(split ? 'tabs' : 'notabs', split)).toEqual(expected);
  });
});

// With a layout (a 400 px view, 50 px rows) only the rows in view and a
// margin are drawn; what the list does to rows out of view still reaches them.
describe('the windowed rows', () => {
  const VIEW_PX = 400;
  const ROW_PX = 50;
  const restores: (() => void)[] = [];
  const stub = (name: 'clientHeight' | 'offsetHeight', get: (el: HTMLElement) => number) => {
    const own = Object.getOwnPropertyDescriptor(HTMLElement.prototype, name);
    Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get() { return get(this as HTMLElement); } });
    restores.push(() => (own ? Object.defineProperty(HTMLElement.prototype, name, own) : delete (HTMLElement.prototype as Partial<HTMLElement>)[name]));
  };

  beforeAll(async () => {
    await seedInbox('win', 120);
  });

  afterEach(() => {
    restores.splice(0).forEach((restore) => restore());
  });

  function laidOut(overrides: Partial<MailPageEnv> = {}) {
    stub('clientHeight', (el) => (el.dataset.testid === 'thread-scroller' ? VIEW_PX : 0));
    stub('offsetHeight', (el) => (el.dataset.windowKind === 'row' ? ROW_PX : 0));
    const shown = show('win', overrides);
    const scroller = () => screen.getByTestId('thread-scroller');
    const scrollTo = (top: number) =>
      act(() => {
        scroller().scrollTop = top;
        scroller().dispatchEvent(new Event('scroll'));
      });
    return { ...shown, scroller, scrollTo };
  }

  // The view and 400 px above and below it: 16 rows of 50 px from the top.
  const drawnFromTop = (VIEW_PX + 400) / ROW_PX;

  it('draws the rows in view, and others as the list scrolls, keeping the list its full height', async () => {
    const { scrollTo } = laidOut();
    await waitFor(() => expect(countText()).toBe('120 conversations'));
    expect(rowIds()).toEqual(Array.from({ length: drawnFromTop }, (_, n) => `win-t${n}`));
    const block = screen.getByTestId('thread-rows');
    expect(block.style.paddingBottom).toBe(`${(120 - drawnFromTop) * ROW_PX}px`);

    scrollTo(60 * ROW_PX);
    // Rows 52 to 75: 400 px above the view's first row, 400 px below its last.
    await waitFor(() => expect(rowIds()[0]).toBe('win-t52'));
    expect(rowIds()).toHaveLength(24);
    expect(rowIds().at(-1)).toBe('win-t75');
    expect(block.style.paddingTop).toBe(`${52 * ROW_PX}px`);
    expect(block.style.paddingBottom).toBe(`${(120 - 76) * ROW_PX}px`);
  });

  it('a thread opened out of view (the next one by key, a link) is scrolled into view with the least movement and drawn selected', async () => {
    const { rerender, scroller } = laidOut();
    await waitFor(() => expect(countText()).toBe('120 conversations'));
    expect(rowIds()).not.toContain('win-t100');
    rerender(
      <MailPageProvider env={env({ threadId: 'win-t100' })}>
        <EmailList />
      </MailPageProvider>,
    );
    // Its bottom at the view's bottom.
    await waitFor(() => expect(scroller().scrollTop).toBe(101 * ROW_PX - VIEW_PX));
    await waitFor(() => expect(document.querySelector('[data-thread-row="win-t100"]')?.getAttribute('data-selected')).toBe('true'));
    // One row up, already in view: the list stays where it is.
    rerender(
      <MailPageProvider env={env({ threadId: 'win-t99' })}>
        <EmailList />
      </MailPageProvider>,
    );
    await waitFor(() => expect(document.querySelector('[data-thread-row="win-t99"]')?.getAttribute('data-selected')).toBe('true'));
    expect(scroller().scrollTop).toBe(101 * ROW_PX - VIEW_PX);
  });

  it('the first rows fade in with their page, and not again when scrolled back to', async () => {
    const { scrollTo } = laidOut();
    await waitFor(() => expect(countText()).toBe('120 conversations'));
    const fade = (id: string) => document.querySelector(`[data-thread-row="${id}"]`)?.parentElement?.getAttribute('style') ?? '';
    expect(fade('win-t0')).toContain('fadeIn');
    await new Promise((r) => setTimeout(r, 750));
    scrollTo(60 * ROW_PX);
    await waitFor(() => expect(rowIds()[0]).toBe('win-t52'));
    scrollTo(0);
    await waitFor(() => expect(rowIds()[0]).toBe('win-t0'));
    expect(fade('win-t0')).not.toContain('fadeIn');
  });

  it('a range selected with Shift reaches rows out of view, which show it once drawn', async () => {
    const { scrollTo } = laidOut();
    await waitFor(() => expect(countText()).toBe('120 conversations'));
    fireEvent.click(document.querySelector('[data-thread-row="win-t2"]')!, { ctrlKey: true });
    scrollTo(40 * ROW_PX);
    await waitFor(() => expect(document.querySelector('[data-thread-row="win-t45"]')).not.toBeNull());
    fireEvent.click(document.querySelector('[data-thread-row="win-t45"]')!, { shiftKey: true });
    expect(useThreadStore.getState().selectedThreadIds.size).toBe(44);
    expect(screen.getByTestId('bulk-bar').textContent).toContain('44 selected');
    scrollTo(0);
    await waitFor(() => expect(document.querySelector('[data-thread-row="win-t3"]')?.getAttribute('data-in-selection')).toBe('true'));
    expect(document.querySelector('[data-thread-row="win-t1"]')?.getAttribute('data-in-selection')).toBeNull();
  });
});

// A view change keeps the view on screen until the new page is in, for a
// moment: a quick page replaces it in one render, a slow one shows the new
// view's title and skeleton after VIEW_HOLD_MS.
describe('a view change', () => {
  const folder = { id: 'slow', accountId: null, name: 'Slow folder', query: 'subject:x', icon: 'folder', color: null, isDefault: false, sortOrder: 0 };
  let answer: (hits: ThreadHits) => void = () => {};

  beforeAll(async () => {
    await seedAccount(db, 'held');
  });

  function changeToFolder() {
    useSmartFolderStore.setState({ folders: [folder] });
    const restore = installListSearch({ smartFolderThreads: () => new Promise<ThreadHits>((resolve) => (answer = resolve)) });
    const shown = show('held', { view: 'trash' });
    const title = () => screen.getByTestId('list-title').textContent;
    const skeleton = () => screen.queryByTestId('skeleton') !== null;
    return { ...shown, restore, title, skeleton };
  }

  const thread = (id: string): ThreadItem => ({
    id, accountId: 'held', subject: id, snippet: null, lastMessageAt: 1, messageCount: 1, isRead: true, isStarred: false,
    isPinned: false, isMuted: false, hasAttachments: false, labelIds: [], fromName: null, fromAddress: null,
  });

  it.each([
    ['a quick page replaces the previous view in one render, with no skeleton', false],
    ['a slow page shows the new view with its skeleton after the hold', true],
  ])('%s', async (_what, slow) => {
    const { rerender, restore, title, skeleton } = changeToFolder();
    try {
      await waitFor(() => expect(screen.getByTestId('empty-list').getAttribute('data-empty-title')).toBe('Trash is empty'));
      rerender(
        <MailPageProvider env={env({ view: 'smart-folder:slow' })}>
          <EmailList />
        </MailPageProvider>,
      );
      expect(title()).toBe('Trash');
      expect(skeleton()).toBe(false);
      if (slow) {
        await new Promise((r) => setTimeout(r, VIEW_HOLD_MS + 50));
        expect(title()).toBe('Slow folder');
        expect(skeleton()).toBe(true);
      }
      act(() => answer({ threads: [thread('f1'), thread('f2')], full: false }));
      await waitFor(() => expect(rowIds()).toEqual(['f1', 'f2']));
      expect(title()).toBe('Slow folder');
      expect(skeleton()).toBe(false);
    } finally {
      restore();
      useSmartFolderStore.setState({ folders: [] });
    }
  });
});
