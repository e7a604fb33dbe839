// The composer in a window of its own.
import { useEffect, useState } from 'react';

import { engines } from '../engines';
import { dismissSplash } from '../splash';
import { useComposerStore } from '../stores/composerStore';
import { popoutStartupDeps, preparePopout, usePopoutTheme, type PopoutStartupDeps } from './popoutStartup';
import { readComposerWindowQuery } from './popoutQuery';

export async function loadComposerWindow(search: string, deps: PopoutStartupDeps): Promise<string | null> {
  try {
    const fields = readComposerWindowQuery(search);
    await preparePopout(fields.account, deps);
    const composer = useComposerStore.getState();
    composer.openComposer({
      mode: fields.mode,
      to: fields.to,
      cc: fields.cc,
      bcc: fields.bcc,
      subject: fields.subject,
      bodyHtml: fields.bodyHtml,
      threadId: fields.threadId,
      inReplyToMessageId: fields.inReplyToMessageId,
      draftId: fields.draftId,
    });
    if (fields.fromEmail) composer.setFromEmail(fields.fromEmail);
    useComposerStore.getState().setViewMode('fullpage');
    return null;
  } catch (error) {
    console.error('Failed to initialize composer window:', error);
    return 'Failed to load composer';
  }
}

export function ComposerWindow({ deps = popoutStartupDeps, search = window.location.search }: { deps?: PopoutStartupDeps; search?: string }) {
  const [state, setState] = useState<{ loading: boolean; error: string | null }>({ loading: true, error: null });
  const open = useComposerStore((s) => s.isOpen);
  usePopoutTheme();

  useEffect(() => {
    let live = true;
    void loadComposerWindow(search, deps).then((error) => {
      if (!live) return;
      setState({ loading: false, error });
      dismissSplash();
    });
    return () => {
      live = false;
    };
  }, [deps, search]);

  const { Composer, UndoSendToast } = engines;
  return (
    <div id="app-ready" data-popout="composer" data-composer={open || undefined} className="flex h-full flex-col bg-bg-primary">
      {state.loading ? (
        <p className="m-auto text-sm text-text-secondary">Loading composer...</p>
      ) : state.error !== null ? (
        <p role="alert" className="m-auto text-sm text-text-secondary">
          {state.error}
        </p>
      ) : (
        <>
          {Composer && <Composer />}
          {UndoSendToast && <UndoSendToast />}
        </>
      )}
    </div>
  );
}
