// The pane of the main window: the thread the route names.
import { useEffect, useState } from 'react';

import { useAccountStore } from '../../store/accountStore';
import { getMessagesForThread, type MessageRow } from '../../store/messages';
import { getThreadById } from '../../store/threads';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { useMailPage } from '../list/mailPage';
import { toThreadItems } from '../list/threadPages';
import { MessageFrame } from './MessageFrame';

// A thread the route names but the list has not loaded (a link, a search
// hit, a later page) is read from the store, so the pane still shows it.
function useRoutedThread(threadId: string | null, accountId: string | null): { thread: ThreadItem | null; looked: boolean } {
  const listed = useThreadStore((s) => (threadId ? (s.threadMap.get(threadId) ?? null) : null));
  const [stored, setStored] = useState<{ id: string; thread: ThreadItem | null } | null>(null);
  useEffect(() => {
    if (listed || !threadId || !accountId) return;
    let current = true;
    getThreadById(accountId, threadId)
      .then(async (row) => (row ? (await toThreadItems(accountId, [row]))[0] : null))
      .then((thread) => current && setStored({ id: threadId, thread }))
      .catch((error) => {
        console.error('Failed to load thread:', error);
        if (current) setStored({ id: threadId, thread: null });
      });
    return () => {
      current = false;
    };
  }, [listed, threadId, accountId]);
  if (listed) return { thread: listed, looked: true };
  if (stored && stored.id === threadId) return { thread: stored.thread, looked: true };
  return { thread: null, looked: !threadId || !accountId };
}

function MessageColumn({ thread }: { thread: ThreadItem }) {
  const { kit } = useMailPage();
  const [messages, setMessages] = useState<{ id: string; rows: MessageRow[] } | null>(null);
  useEffect(() => {
    let current = true;
    getMessagesForThread(thread.accountId, thread.id)
      .then((rows) => current && setMessages({ id: thread.id, rows }))
      .catch((error) => {
        console.error('Failed to load messages:', error);
        if (current) setMessages({ id: thread.id, rows: [] });
      });
    return () => {
      current = false;
    };
  }, [thread.accountId, thread.id]);
  const loaded = messages && messages.id === thread.id ? messages.rows : null;
  return (
    <div data-testid="reading-pane-thread" data-thread-id={thread.id} className="flex min-h-0 flex-1 flex-col overflow-y-auto p-4">
      <h1 className="mb-3 text-lg font-semibold text-text-primary">{thread.subject || '(No subject)'}</h1>
      {loaded === null ? (
        <>
          <kit.ReadingPaneSkeleton />
          <kit.ReadingPaneSkeleton />
          <kit.ReadingPaneSkeleton />
        </>
      ) : (
        loaded.map((m) => <MessageFrame key={m.id} message={m} thread={thread} />)
      )}
    </div>
  );
}

export function ReadingPane() {
  const env = useMailPage();
  const accountId = useAccountStore((s) => s.activeAccountId);
  const { thread, looked } = useRoutedThread(env.threadId, accountId);
  const { ThreadView } = env;
  if (thread) {
    return (
      <div data-testid="reading-pane" className="flex min-h-0 min-w-0 flex-1 flex-col">
        {ThreadView ? <ThreadView thread={thread} /> : <MessageColumn thread={thread} />}
      </div>
    );
  }
  return (
    <div data-testid="reading-pane" data-empty={looked || undefined} className="flex min-h-0 min-w-0 flex-1">
      <env.kit.EmptyState title="Orvalix" subtitle="Select an email to read" illustration={env.kit.illustrations.readingPane} />
    </div>
  );
}
