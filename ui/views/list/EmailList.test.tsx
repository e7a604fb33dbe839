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
import { useThreadStore } from '../../store/threadStore';
import type { SqlHandle } from '../../store/types';
import { EmailList } from './EmailList';
import { installListSearch } from './listSearch';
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
