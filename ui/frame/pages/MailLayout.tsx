// The mail page: the thread list and the reading pane, placed by the
// reading-pane preference. The mail views get the route, the preferences and
// the frame's pieces from here, so they never import the frame.
import { useMemo } from 'react';

import { EmailLayout } from '../../views/layout/EmailLayout';
import { ReadingPane } from '../../views/layout/ReadingPane';
import { EmailList } from '../../views/list/EmailList';
import { MailPageProvider, type MailPageEnv, type MailPageKit } from '../../views/list/mailPage';
import { engines } from '../engines';
import { ErrorBoundary } from '../ErrorBoundary';
import { EmptyState } from '../kit/EmptyState';
import { EmptyBoxIllustration, InboxEmptyIllustration, NoAccountIllustration, NoResultsIllustration, ReadingPaneIllustration } from '../kit/illustrations';
import { InputDialog } from '../kit/InputDialog';
import { ReadingPaneSkeleton, ThreadListSkeleton } from '../kit/Skeletons';
import { navigateTo, openThread, useCurrentCategory, useCurrentThreadId, useCurrentView } from '../router/navigation';
import { useComposerStore } from '../stores/composerStore';
import { useContextMenuStore } from '../stores/contextMenuStore';
import { useUiStore } from '../stores/uiStore';

const kit: MailPageKit = {
  EmptyState,
  ThreadListSkeleton: () => <ThreadListSkeleton />,
  ReadingPaneSkeleton,
  InputDialog,
  ErrorBoundary,
  illustrations: {
    inbox: <InboxEmptyIllustration />,
    noResults: <NoResultsIllustration />,
    noAccount: <NoAccountIllustration />,
    emptyBox: <EmptyBoxIllustration />,
    readingPane: <ReadingPaneIllustration />,
  },
};

const openThreadMenu = (position: { x: number; y: number }, threadId: string) =>
  useContextMenuStore.getState().openMenu('thread', position, { threadId });

export function MailLayout() {
  const view = useCurrentView();
  const threadId = useCurrentThreadId();
  const routeCategory = useCurrentCategory();
  const readingPanePosition = useUiStore((s) => s.readingPanePosition);
  const emailListWidth = useUiStore((s) => s.emailListWidth);
  const readFilter = useUiStore((s) => s.readFilter);
  const emailDensity = useUiStore((s) => s.emailDensity);
  const split = useUiStore((s) => s.inboxViewMode === 'split');

  const env = useMemo<MailPageEnv>(
    () => ({
      view,
      threadId,
      routeCategory,
      readingPanePosition,
      emailListWidth,
      setEmailListWidth: (width) => useUiStore.getState().setEmailListWidth(width),
      readFilter,
      setReadFilter: (filter) => useUiStore.getState().setReadFilter(filter),
      emailDensity,
      split,
      openThread: (id) => void openThread(id).catch((e) => console.warn('Could not open the thread:', e)),
      navigateTo: (to, options) => void navigateTo(to, options).catch((e) => console.warn('Could not navigate:', e)),
      openThreadMenu,
      openDraft: (draft) => useComposerStore.getState().openComposer({ mode: 'new', ...draft }),
      ThreadView: engines.ThreadView,
      kit,
    }),
    [view, threadId, routeCategory, readingPanePosition, emailListWidth, readFilter, emailDensity, split],
  );

  return (
    <MailPageProvider env={env}>
      <div data-page="MailLayout" data-view={view} data-thread={threadId ?? ''} className="flex min-h-0 min-w-0 flex-1">
        {readingPanePosition === 'right' && (
          <ErrorBoundary name="EmailLayout">
            <EmailLayout />
          </ErrorBoundary>
        )}
        {readingPanePosition === 'bottom' && (
          <div className="flex min-h-0 flex-1 flex-col">
            <ErrorBoundary name="EmailList">
              <EmailList />
            </ErrorBoundary>
            <div className="flex min-h-[200px] basis-[40%] border-t border-border-primary">
              <ErrorBoundary name="ReadingPane">
                <ReadingPane />
              </ErrorBoundary>
            </div>
          </div>
        )}
        {readingPanePosition === 'hidden' && (
          <ErrorBoundary name="EmailList">
            <EmailList />
          </ErrorBoundary>
        )}
      </div>
    </MailPageProvider>
  );
}
