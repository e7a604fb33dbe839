// Moving between views, and asking which view is shown. Everything goes
// through the page's one router; a page without one (a pop-out window)
// answers as if no route matched and ignores navigation.
import type { AnyRouter } from '@tanstack/react-router';
import { useSyncExternalStore } from 'react';

import { isSystemView, SMART_FOLDER_PREFIX, validateMailSearch, type MailSearch } from './search';

let current: AnyRouter | null = null;

export function setNavigationRouter(router: AnyRouter | null): void {
  current = router;
}

export function getNavigationRouter(): AnyRouter | null {
  return current;
}

interface NavigateOptions {
  to: string;
  params?: Record<string, string>;
  search?: Record<string, unknown>;
}

function go(options: NavigateOptions): Promise<void> {
  if (!current) return Promise.resolve();
  return (current.navigate as (o: NavigateOptions) => Promise<void>)(options);
}

interface MatchLike {
  routeId: string;
  params: Record<string, unknown>;
  search: unknown;
}

function matches(): MatchLike[] {
  return current ? (current.state.matches as unknown as MatchLike[]) : [];
}

const LIST_ROUTES = {
  mail: { list: '/mail/$label', thread: '/mail/$label/thread/$threadId', param: 'label' },
  label: { list: '/label/$labelId', thread: '/label/$labelId/thread/$threadId', param: 'labelId' },
  'smart-folder': {
    list: '/smart-folder/$folderId',
    thread: '/smart-folder/$folderId/thread/$threadId',
    param: 'folderId',
  },
} as const;

type ListKind = keyof typeof LIST_ROUTES;

// The list route being shown, read from the matched routes' decoded
// parameters, so an id such as "folder-Receipts/2024" survives the trip.
function currentList(): { kind: ListKind; id: string; search: MailSearch; inThread: boolean } | null {
  for (const match of matches()) {
    for (const kind of Object.keys(LIST_ROUTES) as ListKind[]) {
      const route = LIST_ROUTES[kind];
      if (match.routeId === route.list || match.routeId === route.thread) {
        const id = match.params[route.param];
        if (typeof id !== 'string') continue;
        const leaf = matches()[matches().length - 1];
        return {
          kind,
          id,
          search: validateMailSearch((match.search ?? {}) as Record<string, unknown>),
          inThread: leaf?.routeId === route.thread,
        };
      }
    }
  }
  return null;
}

export interface NavigateToOptions {
  threadId?: string;
  category?: string;
}

const PAGE_ROUTES: Record<string, NavigateOptions> = {
  settings: { to: '/settings/$tab', params: { tab: 'general' } },
  tasks: { to: '/tasks' },
  attachments: { to: '/attachments' },
  calendar: { to: '/calendar' },
  backup: { to: '/backup' },
  archives: { to: '/archives' },
  help: { to: '/help/$topic', params: { topic: 'getting-started' } },
};

// Every navigation starts with an empty search, apart from the category of a
// system view.
export function navigateTo(view: string, options: NavigateToOptions = {}): Promise<void> {
  const page = PAGE_ROUTES[view];
  if (page) return go({ ...page, search: {} });
  const { threadId, category } = options;
  let kind: ListKind;
  let id: string;
  if (view.startsWith(SMART_FOLDER_PREFIX)) {
    kind = 'smart-folder';
    id = view.slice(SMART_FOLDER_PREFIX.length);
  } else if (isSystemView(view)) {
    kind = 'mail';
    id = view;
  } else {
    kind = 'label';
    id = view;
  }
  const route = LIST_ROUTES[kind];
  const search: Record<string, unknown> = kind === 'mail' && category !== undefined ? { ...validateMailSearch({ category }) } : {};
  return go({
    to: threadId !== undefined ? route.thread : route.list,
    params: threadId !== undefined ? { [route.param]: id, threadId } : { [route.param]: id },
    search,
  });
}

// Opens the thread inside the list being shown, keeping its search.
export function openThread(threadId: string): Promise<void> {
  const list = currentList();
  if (!list) return go({ to: LIST_ROUTES.mail.thread, params: { label: 'inbox', threadId }, search: {} });
  const route = LIST_ROUTES[list.kind];
  return go({ to: route.thread, params: { [route.param]: list.id, threadId }, search: { ...list.search } });
}

export function closeThread(): Promise<void> {
  const list = currentList();
  if (!list || !list.inThread) return go({ to: LIST_ROUTES.mail.list, params: { label: 'inbox' }, search: {} });
  const route = LIST_ROUTES[list.kind];
  return go({ to: route.list, params: { [route.param]: list.id }, search: { ...list.search } });
}

export function openSettings(tab = 'general'): Promise<void> {
  return go({ to: '/settings/$tab', params: { tab }, search: {} });
}

export function openHelp(topic = 'getting-started'): Promise<void> {
  return go({ to: '/help/$topic', params: { topic }, search: {} });
}

const PAGE_VIEWS: Record<string, string> = {
  '/settings/$tab': 'settings',
  '/settings': 'settings',
  '/attachments': 'attachments',
  '/tasks': 'tasks',
  '/calendar': 'calendar',
  // The backup and archive pages are views of their own, so the sidebar and
  // the palette can mark them.
  '/backup': 'backup',
  '/archives': 'archives',
  '/help/$topic': 'help',
  '/help': 'help',
};

export function viewOfMatches(list: readonly MatchLike[]): string {
  for (const match of list) {
    for (const kind of Object.keys(LIST_ROUTES) as ListKind[]) {
      const route = LIST_ROUTES[kind];
      if (match.routeId !== route.list && match.routeId !== route.thread) continue;
      const id = String(match.params[route.param]);
      return kind === 'smart-folder' ? `${SMART_FOLDER_PREFIX}${id}` : id;
    }
    const page = PAGE_VIEWS[match.routeId];
    if (page) return page;
  }
  return 'inbox';
}

export function threadIdOfMatches(list: readonly MatchLike[]): string | null {
  for (const match of list) {
    const id = match.params.threadId;
    if (typeof id === 'string') return id;
  }
  return null;
}

export function categoryOfMatches(list: readonly MatchLike[]): string {
  for (const match of list) {
    const category = (match.search as Record<string, unknown> | undefined)?.category;
    if (typeof category === 'string') return category;
  }
  return 'Primary';
}

export function getCurrentView(): string {
  return viewOfMatches(matches());
}

export function getCurrentThreadId(): string | null {
  return threadIdOfMatches(matches());
}

export function getCurrentCategory(): string {
  return categoryOfMatches(matches());
}

// Hooks re-read after every resolved navigation.
function subscribe(onChange: () => void): () => void {
  return current ? current.subscribe('onResolved', onChange) : () => {};
}

export function useCurrentView(): string {
  return useSyncExternalStore(subscribe, getCurrentView, getCurrentView);
}

export function useCurrentThreadId(): string | null {
  return useSyncExternalStore(subscribe, getCurrentThreadId, getCurrentThreadId);
}

export function useCurrentCategory(): string {
  return useSyncExternalStore(subscribe, getCurrentCategory, getCurrentCategory);
}
