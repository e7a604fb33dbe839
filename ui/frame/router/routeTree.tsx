// The route table of the main window.
import { createRootRoute, createRoute, createRouter, redirect, type RouterHistory } from '@tanstack/react-router';
import type { ReactNode } from 'react';

import { ErrorBoundary } from '../ErrorBoundary';
import { MailLayout } from '../pages/MailLayout';
import {
  ArchivesRoutePage,
  AttachmentsRoutePage,
  BackupRoutePage,
  CalendarRoutePage,
  HelpRoutePage,
  SettingsRoutePage,
  TasksRoutePage,
} from './lazyPages';
import { parseSearch, stringifySearch, validateMailSearch, type MailSearch } from './search';

// The router lays a route's validated search over the address's raw one, so
// every raw key is blanked first: a view sees only what validateMailSearch
// kept, never a category "Spam" or a stray key.
function listRouteSearch(search: Record<string, unknown>): MailSearch {
  const blanked: Record<string, undefined> = {};
  for (const key of Object.keys(search)) blanked[key] = undefined;
  return { ...blanked, ...validateMailSearch(search) };
}

function MailRoute() {
  return (
    <ErrorBoundary name="MailLayout">
      <MailLayout />
    </ErrorBoundary>
  );
}

function NotFound() {
  return <div className="flex h-full flex-1 items-center justify-center text-sm text-text-tertiary">Page not found</div>;
}

// The root's component is a parameter so tests can route without the whole
// application root behind it.
export function createAppRouteTree(rootComponent: () => ReactNode) {
  const rootRoute = createRootRoute({ component: rootComponent, notFoundComponent: NotFound });

  const index = createRoute({
    getParentRoute: () => rootRoute,
    path: '/',
    beforeLoad: () => {
      throw redirect({ to: '/mail/$label', params: { label: 'inbox' }, replace: true });
    },
  });

  const mail = createRoute({
    getParentRoute: () => rootRoute,
    path: 'mail/$label',
    validateSearch: listRouteSearch,
    component: MailRoute,
  });
  const mailThread = createRoute({ getParentRoute: () => mail, path: 'thread/$threadId' });

  const label = createRoute({
    getParentRoute: () => rootRoute,
    path: 'label/$labelId',
    validateSearch: listRouteSearch,
    component: MailRoute,
  });
  const labelThread = createRoute({ getParentRoute: () => label, path: 'thread/$threadId' });

  const smartFolder = createRoute({
    getParentRoute: () => rootRoute,
    path: 'smart-folder/$folderId',
    validateSearch: listRouteSearch,
    component: MailRoute,
  });
  const smartFolderThread = createRoute({ getParentRoute: () => smartFolder, path: 'thread/$threadId' });

  const settings = createRoute({
    getParentRoute: () => rootRoute,
    path: 'settings',
    beforeLoad: () => {
      throw redirect({ to: '/settings/$tab', params: { tab: 'general' }, replace: true });
    },
  });
  const settingsTab = createRoute({ getParentRoute: () => rootRoute, path: 'settings/$tab', component: SettingsRoutePage });
  const attachments = createRoute({ getParentRoute: () => rootRoute, path: 'attachments', component: AttachmentsRoutePage });
  const tasks = createRoute({ getParentRoute: () => rootRoute, path: 'tasks', component: TasksRoutePage });
  const calendar = createRoute({ getParentRoute: () => rootRoute, path: 'calendar', component: CalendarRoutePage });
  const backup = createRoute({ getParentRoute: () => rootRoute, path: 'backup', component: BackupRoutePage });
  const archives = createRoute({ getParentRoute: () => rootRoute, path: 'archives', component: ArchivesRoutePage });
  const help = createRoute({
    getParentRoute: () => rootRoute,
    path: 'help',
    beforeLoad: () => {
      throw redirect({ to: '/help/$topic', params: { topic: 'getting-started' }, replace: true });
    },
  });
  const helpTopic = createRoute({ getParentRoute: () => rootRoute, path: 'help/$topic', component: HelpRoutePage });

  return rootRoute.addChildren([
    index,
    mail.addChildren([mailThread]),
    label.addChildren([labelThread]),
    smartFolder.addChildren([smartFolderThread]),
    settings,
    settingsTab,
    attachments,
    tasks,
    calendar,
    backup,
    archives,
    help,
    helpTopic,
  ]);
}

export function createAppRouter(history: RouterHistory, rootComponent: () => ReactNode) {
  return createRouter({
    routeTree: createAppRouteTree(rootComponent),
    history,
    defaultPreload: false,
    parseSearch,
    stringifySearch,
  });
}

export type AppRouter = ReturnType<typeof createAppRouter>;
