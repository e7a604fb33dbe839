// A small editor at the foot of a conversation: Reply, Reply All or Forward
// open it in place. Its keys (Ctrl+Enter to send, Escape to clear) act only
// while the focus is in its editor, so they never reach into the open
// composer's message or the other way round. Forward goes on in the full
// composer, where the recipients are entered: its send button and Ctrl+Enter
// expand, and the composer gets the text typed here above the forwarded
// message, as the thread toolbar's Forward builds it.
import { EditorContent, useEditor } from '@tiptap/react';
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { useComposerStore } from '../frame/stores/composerStore';
import type { MessageRow } from '../store/messages';
import { useAccountStore } from '../store/accountStore';
import { getSetting } from '../store/settings';
import { getDefaultSignature } from '../store/signatures';
import type { ThreadItem } from '../store/threadStore';
import { buildForwardQuote } from '../views/message/quotes';
import { inlineReplyExtensions } from './editorSetup';
import { inlineRecipients, inlineSubject, sendInlineReply, type InlineMode } from './inlineReply';
import { inlineReplyHooks } from './inlineReplyHooks';

export const INLINE_REPLY_EVENT = 'tamsel-inline-reply';
const MODE_LABELS: Record<InlineMode, string> = { reply: 'Reply', replyAll: 'Reply All', forward: 'Forward' };

interface InlineReplyRequest {
  threadId?: string;
  mode?: InlineMode;
}

// A request naming its thread may come before that thread is shown (a quick
// step shows the thread and asks for its reply at once): it waits here for
// that thread's inline reply. Without a thread it is for the one shown.
let waiting: { threadId: string; mode: InlineMode } | null = null;
const isMode = (m: unknown): m is InlineMode => m === 'reply' || m === 'replyAll' || m === 'forward';
if (typeof window !== 'undefined') {
  window.addEventListener(INLINE_REPLY_EVENT, (e) => {
    const detail = (e as CustomEvent<InlineReplyRequest | undefined>).detail;
    waiting = detail && typeof detail.threadId === 'string' && isMode(detail.mode) ? { threadId: detail.threadId, mode: detail.mode } : null;
  });
}

export interface InlineReplyProps {
  thread: ThreadItem;
  messages: MessageRow[];
  accountId: string;
  noReply: boolean;
  onSent(): void;
}

export function InlineReply({ thread, messages, accountId, noReply, onSent }: InlineReplyProps) {
  const account = useAccountStore((s) => s.accounts.find((a) => a.id === accountId) ?? null);
  const [mode, setMode] = useState<InlineMode | null>(null);
  const [sending, setSending] = useState(false);
  const [signatureHtml, setSignatureHtml] = useState('');
  const [generating, setGenerating] = useState(false);
  // An assistant draft is in the editor: Regenerate and Clear are offered.
  const [draftShown, setDraftShown] = useState(false);
  const generation = useRef(0);
  const mounted = useRef(true);
  const root = useRef<HTMLDivElement>(null);
  const focusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const last = messages.at(-1);
  const ownAddress = account?.email ?? '';

  const editor = useEditor({
    extensions: inlineReplyExtensions('Write your reply...'),
    content: '',
    onUpdate: () => {
      generation.current += 1;
    },
  });

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      generation.current += 1;
      if (focusTimer.current) clearTimeout(focusTimer.current);
    };
  }, []);

  useEffect(() => {
    let current = true;
    setSignatureHtml('');
    getDefaultSignature(accountId)
      .then((row) => current && setSignatureHtml(row?.body_html ?? ''))
      .catch((error) => console.warn('The default signature could not be read:', error));
    return () => {
      current = false;
    };
  }, [accountId]);

  const open = useCallback(
    (next: InlineMode) => {
      setMode(next);
      setDraftShown(false);
      if (focusTimer.current) clearTimeout(focusTimer.current);
      focusTimer.current = setTimeout(() => editor?.commands.focus('end'), 50);
      root.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
      const mark = ++generation.current;
      if (next === 'forward' || !editor) return;
      void (async () => {
        setGenerating(true);
        try {
          if (!(await inlineReplyHooks.isAutoDraftEnabled())) return;
          const text = await inlineReplyHooks.generateAutoDraft(thread.id, accountId, messages, next);
          if (text && generation.current === mark && mounted.current && editor.isEmpty) {
            editor.commands.setContent(text);
            setDraftShown(true);
          }
        } catch (error) {
          console.error('Auto-draft generation failed:', error);
        } finally {
          if (mounted.current) setGenerating(false);
        }
      })();
    },
    [editor, thread.id, accountId, messages],
  );

  const accept = useCallback(
    (wanted: InlineMode | undefined) => {
      if (wanted === 'forward' || ((wanted === 'reply' || wanted === 'replyAll') && !noReply)) open(wanted);
    },
    [open, noReply],
  );

  useEffect(() => {
    const onEvent = (e: Event) => {
      const detail = (e as CustomEvent<InlineReplyRequest | undefined>).detail;
      if (detail?.threadId !== undefined && detail.threadId !== thread.id) return;
      waiting = null;
      accept(detail?.mode);
    };
    window.addEventListener(INLINE_REPLY_EVENT, onEvent);
    return () => window.removeEventListener(INLINE_REPLY_EVENT, onEvent);
  }, [accept, thread.id]);

  useEffect(() => {
    const request = waiting;
    if (!request) return;
    waiting = null;
    if (request.threadId === thread.id) accept(request.mode);
    // Only when another thread is shown: a later change of `accept` must not replay it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [thread.id]);

  const close = (clear: boolean) => {
    if (clear) editor?.commands.clearContent();
    generation.current += 1;
    setDraftShown(false);
    setMode(null);
  };

  const regenerate = async () => {
    if (!editor || !mode || mode === 'forward') return;
    const mark = ++generation.current;
    setGenerating(true);
    try {
      const text = await inlineReplyHooks.regenerateAutoDraft(thread.id, accountId, messages, mode);
      if (text && generation.current === mark && mounted.current && !editor.isDestroyed) {
        editor.commands.setContent(text);
        setDraftShown(true);
      }
    } catch (error) {
      console.error('Auto-draft regeneration failed:', error);
    } finally {
      if (mounted.current) setGenerating(false);
    }
  };

  const clearDraft = () => {
    editor?.commands.clearContent();
    setDraftShown(false);
    editor?.commands.focus();
  };

  const recipients = mode ? inlineRecipients(last, mode, ownAddress) : { to: [], cc: [] };
  const canSend = mode !== null && mode !== 'forward' && recipients.to.length > 0 && !sending && account !== null;
  const canForward = mode === 'forward' && last !== undefined;

  const send = async () => {
    if (!canSend || !editor || !last || !mode) return;
    setSending(true);
    try {
      const seconds = Number.parseInt((await getSetting('undo_send_delay_seconds')) ?? '0', 10);
      const sentMode = mode;
      await sendInlineReply({
        accountId,
        ownAddress,
        ownName: account?.displayName ?? null,
        threadId: thread.id,
        last,
        mode: sentMode,
        bodyHtml: editor.getHTML(),
        signatureHtml,
        delayMs: Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : 0,
        restore: (fields) => {
          if (!mounted.current || editor.isDestroyed) return false;
          editor.commands.setContent(fields.bodyHtml);
          setMode(sentMode);
          return true;
        },
        handingOver: () => close(true),
      });
      onSent();
    } catch (error) {
      console.error('Failed to send:', error);
    } finally {
      if (mounted.current) setSending(false);
    }
  };

  const expand = () => {
    if (!mode || !editor) return;
    // Remote images of the forwarded body stay blocked, as the toolbar's
    // Forward leaves them while the view has not loaded them.
    const forwarded = mode === 'forward' && last ? buildForwardQuote(last, { remoteImagesShown: false }) : '';
    useComposerStore.getState().openComposer({
      mode,
      to: recipients.to,
      cc: recipients.cc,
      subject: inlineSubject(last?.subject ?? null, mode),
      bodyHtml: mode === 'forward' && editor.isEmpty ? forwarded : editor.getHTML() + forwarded,
      threadId: thread.id,
      inReplyToMessageId: last?.id ?? null,
    });
    close(true);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      e.stopPropagation();
      if (mode === 'forward') expand();
      else void send();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close(true);
    }
  };

  if (!last) return null;
  const noReplyTitle = noReply ? 'This sender does not accept replies' : undefined;
  if (!mode) {
    return (
      <div ref={root} className="flex gap-2 px-4 py-3" data-inline-reply="closed">
        <button type="button" className="rounded border border-border-primary px-3 py-1.5 text-sm" disabled={noReply} title={noReplyTitle} onClick={() => open('reply')}>
          Reply
        </button>
        <button type="button" className="rounded border border-border-primary px-3 py-1.5 text-sm" disabled={noReply} title={noReplyTitle} onClick={() => open('replyAll')}>
          Reply All
        </button>
        <button type="button" className="rounded border border-border-primary px-3 py-1.5 text-sm" onClick={() => open('forward')}>
          Forward
        </button>
      </div>
    );
  }
  return (
    <div ref={root} className="mx-4 my-3 rounded-md border border-border-primary" data-inline-reply={mode}>
      <div className="flex items-center gap-2 border-b border-border-primary px-3 py-1.5 text-xs">
        {(['reply', 'replyAll', 'forward'] as const).map((m) => (
          <button
            key={m}
            type="button"
            role="tab"
            aria-selected={m === mode}
            disabled={m !== 'forward' && noReply}
            className={m === mode ? 'font-semibold text-text-primary' : 'text-text-secondary'}
            onClick={() => setMode(m)}
          >
            {MODE_LABELS[m]}
          </button>
        ))}
        {recipients.to.length > 0 && <span className="truncate text-text-tertiary" data-inline-recipients>to {recipients.to.join(', ')}</span>}
        <span className="flex-1" />
        <button type="button" className="text-text-secondary" onClick={() => close(false)}>
          Cancel
        </button>
      </div>
      <div className="relative max-h-[200px] min-h-[80px] overflow-y-auto px-3 py-2 text-sm" onKeyDown={onKeyDown} data-inline-editor>
        <EditorContent editor={editor} />
        {generating && <div className="absolute inset-0 flex items-center justify-center bg-bg-primary/70 text-xs text-text-tertiary">Generating draft...</div>}
      </div>
      <div className="flex items-center gap-2 border-t border-border-primary px-3 py-1.5">
        <button type="button" title="Expand to full composer" className="text-xs text-text-secondary" onClick={expand}>
          Expand
        </button>
        {draftShown && mode !== 'forward' && (
          <>
            <button type="button" title="Regenerate AI draft" className="text-xs text-text-secondary disabled:opacity-50" disabled={generating} onClick={() => void regenerate()}>
              Regenerate
            </button>
            <button type="button" title="Clear AI draft" className="text-xs text-text-secondary" onClick={clearDraft}>
              Clear
            </button>
          </>
        )}
        <span className="flex-1" />
        <button type="button" className="rounded bg-accent px-3 py-1 text-sm font-medium text-white disabled:opacity-50" disabled={!canSend && !canForward} onClick={() => (canForward ? expand() : void send())}>
          {MODE_LABELS[mode]}
        </button>
      </div>
    </div>
  );
}
