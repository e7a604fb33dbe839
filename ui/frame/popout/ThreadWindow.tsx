// A thread in a window of its own.
import { useEffect, useState } from 'react';

import { threadItemOf } from '../../store/threadItems';
import { getThreadById, getThreadLabelIds } from '../../store/threads';
import type { ThreadItem } from '../../store/threadStore';
import { engines } from '../engines';
import { dismissSplash } from '../splash';
import { popoutStartupDeps, preparePopout, usePopoutTheme, type PopoutStartupDeps } from './popoutStartup';

export interface ThreadWindowDeps extends PopoutStartupDeps {
  getThreadById: typeof getThreadById;
  getThreadLabelIds: typeof getThreadLabelIds;
}

const defaultDeps: ThreadWindowDeps = { ...popoutStartupDeps, getThreadById, getThreadLabelIds };

export async function loadThreadWindow(search: string, deps: ThreadWindowDeps): Promise<ThreadItem | string> {
  const params = new URLSearchParams(search);
  const threadId = params.get('thread');
  const accountId = params.get('account');
  if (!threadId || !accountId) return 'Missing thread or account parameter';
  try {
    await preparePopout(accountId, deps);
    const row = await deps.getThreadById(accountId, threadId);
    if (!row) return 'Thread not found';
    return threadItemOf(row, await deps.getThreadLabelIds(accountId, threadId));
  } catch (error) {
    console.error('Failed to initialize thread window:', error);
    return 'Failed to load thread';
  }
}

export function ThreadWindow({ deps = defaultDeps, search = window.location.search }: { deps?: ThreadWindowDeps; search?: string }) {
  const [state, setState] = useState<{ loading: boolean; thread: ThreadItem | null; error: string | null }>({
    loading: true,
    thread: null,
    error: null,
  });
  usePopoutTheme();

  useEffect(() => {
    let live = true;
    void loadThreadWindow(search, deps).then((result) => {
      if (!live) return;
      setState(typeof result === 'string' ? { loading: false, thread: null, error: result } : { loading: false, thread: result, error: null });
      dismissSplash();
    });
    return () => {
      live = false;
    };
  }, [deps, search]);

  const { ThreadView, Composer, UndoSendToast } = engines;
  return (
    <div id="app-ready" data-popout="thread" className="flex h-full flex-col bg-bg-primary">
      {state.loading ? (
        <p className="m-auto text-sm text-text-secondary">Loading thread...</p>
      ) : state.error !== null ? (
        <p role="alert" className="m-auto text-sm text-text-secondary">
          {state.error}
        </p>
      ) : (
        state.thread && (
          <div className="flex h-full min-h-0 flex-col" data-thread-id={state.thread.id}>
            {ThreadView ? <ThreadView thread={state.thread} /> : <h1 className="p-4 text-lg text-text-primary">{state.thread.subject || 'Thread'}</h1>}
            {Composer && <Composer />}
            {UndoSendToast && <UndoSendToast />}
          </div>
        )
      )}
    </div>
  );
}
