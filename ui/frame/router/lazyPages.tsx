// The pages that load on their first visit, each in a module of its own and
// inside an error boundary named after it.
import { lazy, Suspense, type ComponentType, type ReactElement } from 'react';

import { ErrorBoundary } from '../ErrorBoundary';
import { PageLoading } from './PageLoading';

function lazyPage(
  name: string,
  loadingText: string,
  load: () => Promise<Record<string, ComponentType>>,
): () => ReactElement {
  const Page = lazy(async () => ({ default: (await load())[name] }));
  function LazyPage() {
    return (
      <ErrorBoundary name={name}>
        <Suspense fallback={<PageLoading text={loadingText} />}>
          <Page />
        </Suspense>
      </ErrorBoundary>
    );
  }
  LazyPage.displayName = `Lazy(${name})`;
  return LazyPage;
}

// Placeholders stand in for the pages until their own modules exist; each
// later page replaces its loader here with its own module.
export const SettingsRoutePage = lazyPage('SettingsPage', 'Loading settings...', async () => ({
  SettingsPage: (await import('../../pages/settings/SettingsPage')).SettingsPage,
}));
export const CalendarRoutePage = lazyPage('CalendarPage', 'Loading calendar...', () => import('../pages/CalendarPage'));
export const HelpRoutePage = lazyPage('HelpPage', 'Loading help...', async () => ({
  HelpPage: (await import('../../pages/help/HelpPage')).HelpPage,
}));
export const AttachmentsRoutePage = lazyPage(
  'AttachmentLibrary',
  'Loading attachments...',
  () => import('../pages/AttachmentLibrary'),
);
export const TasksRoutePage = lazyPage('TasksPage', 'Loading tasks...', () => import('../tasks/TasksPage'));
export const BackupRoutePage = lazyPage(
  'BackupDashboard',
  'Loading backup dashboard...',
  () => import('../pages/BackupDashboard'),
);
export const ArchivesRoutePage = lazyPage(
  'ArchiveViewer',
  'Loading archive viewer...',
  () => import('../pages/ArchiveViewer'),
);
