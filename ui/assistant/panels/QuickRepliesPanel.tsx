// "Quick Replies" below a conversation: three short answers, one click from
// an open reply.
import { Loader2, RefreshCw, Sparkles } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useComposerStore } from '../../frame/stores/composerStore';
import type { MessageRow } from '../../store/messages';
import { escapeHtml } from '../../views/safety/html';
import { replyAddress, replySubject } from '../../views/thread/replies';
import { deleteAiCache, generateSmartReplies } from '../service';
import { useAiAvailable } from './useAvailable';

export interface QuickRepliesPanelProps {
  threadId: string;
  accountId: string;
  messages: MessageRow[];
  noReply: boolean;
}

// The reply opens as one paragraph of text: the model's words are never
// read as markup.
export function openQuickReply(threadId: string, last: MessageRow, text: string): void {
  const to = replyAddress(last);
  useComposerStore.getState().openComposer({
    mode: 'reply',
    to: to ? [to] : [],
    subject: replySubject(last.subject, 'reply'),
    bodyHtml: `<p>${escapeHtml(text)}</p>`,
    threadId,
    inReplyToMessageId: last.id,
  });
}

export function QuickRepliesPanel({ threadId, accountId, messages, noReply }: QuickRepliesPanelProps) {
  const available = useAiAvailable();
  const [replies, setReplies] = useState<string[] | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const failedFor = useRef<string | null>(null);
  // The view may still hold the previous conversation's messages.
  const own = messages.length > 0 && messages.every((m) => m.thread_id === threadId);
  const key = `${accountId}\u0000${threadId}\u0000${messages.length}`;

  useEffect(() => {
    setReplies(null);
  }, [accountId, threadId]);

  useEffect(() => {
    if (available !== true || !own || noReply || replies !== null || running.current || failedFor.current === key) return;
    running.current = true;
    setBusy(true);
    generateSmartReplies(threadId, accountId, messages)
      .then(setReplies)
      .catch((error: unknown) => {
        failedFor.current = key;
        console.error('Failed to generate smart replies:', error);
      })
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  }, [available, own, noReply, replies, key, threadId, accountId, messages]);

  const refresh = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setReplies(null);
    setBusy(true);
    try {
      await deleteAiCache(accountId, threadId, 'smart_replies');
      setReplies(await generateSmartReplies(threadId, accountId, messages));
    } catch (error) {
      console.error('Failed to refresh smart replies:', error);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [accountId, threadId, messages]);

  if (available !== true || !own || noReply) return null;
  const last = messages[messages.length - 1];
  return (
    <section className="mx-4 my-3" data-testid="quick-replies">
      <div className="mb-2 flex items-center gap-2 text-sm font-medium">
        <Sparkles size={14} aria-hidden />
        <span>Quick Replies</span>
        <button type="button" title="Refresh suggestions" aria-label="Refresh suggestions" onClick={() => void refresh()}>
          <RefreshCw size={14} className={busy ? 'animate-spin' : undefined} aria-hidden />
        </button>
      </div>
      {busy && replies === null ? (
        <span className="flex items-center gap-2 text-sm">
          <Loader2 size={14} className="animate-spin" aria-hidden />
          Generating suggestions...
        </span>
      ) : (
        <div className="flex flex-wrap gap-2">
          {(replies ?? []).map((text, i) => (
            <button
              key={i}
              type="button"
              title={text}
              data-testid="quick-reply"
              className="max-w-[16rem] truncate rounded-full border border-border px-3 py-1 text-sm"
              onClick={() => openQuickReply(threadId, last, text)}
            >
              {text}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
