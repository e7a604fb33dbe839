// Stands in for the mail views (thread list and reading pane) until their own
// module replaces this one.
import { useCurrentThreadId, useCurrentView } from '../router/navigation';
import { EmptyState } from '../kit/EmptyState';
import { InboxEmptyIllustration } from '../kit/illustrations';

export function MailLayout() {
  const view = useCurrentView();
  const threadId = useCurrentThreadId();
  return (
    <div data-placeholder-page="MailLayout" data-view={view} data-thread={threadId ?? ''} className="flex h-full flex-1">
      <EmptyState illustration={<InboxEmptyIllustration />} title="No conversations yet" />
    </div>
  );
}
