// "AI Summary" above a conversation of two or more messages.
import { ChevronDown, ChevronUp, Loader2, RefreshCw, Sparkles } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { MessageRow } from '../../store/messages';
import { flagDefaultOn, getSetting } from '../../store/settings';
import { deleteAiCache, getAiCache, summarizeThread } from '../service';
import { useAiAvailable } from './useAvailable';

export interface ThreadSummaryPanelProps {
  threadId: string;
  accountId: string;
  messages: MessageRow[];
}

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function ThreadSummaryPanel({ threadId, accountId, messages }: ThreadSummaryPanelProps) {
  // The view may still show the previous conversation's messages, or none
  // while they load: only this thread's own count.
  const own = messages.length > 0 && messages.every((m) => m.thread_id === threadId);
  const enough = own && messages.length >= 2;
  // Decided once per mount, on the first messages of the thread: a second
  // message arriving later waits for the next opening.
  const decided = useRef<boolean | null>(null);
  if (decided.current === null && own) decided.current = enough;
  const available = useAiAvailable(decided.current === true);
  const [summary, setSummary] = useState<string | null>(null);
  // Why the last request gave no summary, shown in its place.
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [expanded, setExpanded] = useState(true);
  const running = useRef(false);
  const failedFor = useRef<string | null>(null);
  const key = `${accountId}\u0000${threadId}\u0000${messages.length}`;
  // With "Auto-summarize threads" off a conversation is sent only when the
  // user asks; a summary made earlier still shows.
  const [automatic, setAutomatic] = useState<boolean | null>(null);
  const [asked, setAsked] = useState(false);

  useEffect(() => {
    setSummary(null);
    setFailure(null);
    setAsked(false);
  }, [accountId, threadId]);

  useEffect(() => {
    if (available !== true) return;
    let live = true;
    void getSetting('ai_auto_summarize')
      .then((value) => live && setAutomatic(flagDefaultOn(value)))
      .catch(() => live && setAutomatic(true));
    return () => {
      live = false;
    };
  }, [available]);

  useEffect(() => {
    if (available !== true || automatic !== false || asked) return;
    let live = true;
    void getAiCache(accountId, threadId, 'summary').then((cached) => live && cached !== null && setSummary(cached));
    return () => {
      live = false;
    };
  }, [available, automatic, asked, accountId, threadId]);

  useEffect(() => {
    if (available !== true || automatic === null || (!automatic && !asked)) return;
    if (!enough || summary !== null || running.current || failedFor.current === key) return;
    running.current = true;
    setBusy(true);
    setFailure(null);
    summarizeThread(threadId, accountId, messages)
      .then(setSummary)
      .catch((error: unknown) => {
        failedFor.current = key;
        setFailure(failureText(error));
        console.error('Failed to summarize thread:', error);
      })
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  }, [available, automatic, asked, enough, summary, key, threadId, accountId, messages]);

  const refresh = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setSummary(null);
    setFailure(null);
    setBusy(true);
    try {
      await deleteAiCache(accountId, threadId, 'summary');
      setSummary(await summarizeThread(threadId, accountId, messages));
    } catch (error) {
      setFailure(failureText(error));
      console.error('Failed to refresh summary:', error);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, [accountId, threadId, messages]);

  if (available !== true || !enough || decided.current !== true) return null;
  const onRefreshKey = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    e.stopPropagation();
    void refresh();
  };
  return (
    <section className="mx-4 mt-3 rounded-lg border border-border bg-surface" data-testid="ai-summary">
      <button type="button" className="flex w-full items-center gap-2 px-3 py-2 text-sm font-medium" onClick={() => setExpanded((v) => !v)}>
        <Sparkles size={14} aria-hidden />
        <span className="flex-1 text-left">AI Summary</span>
        {summary !== null && (
          <span
            role="button"
            tabIndex={0}
            title="Refresh summary"
            aria-label="Refresh summary"
            data-testid="ai-summary-refresh"
            onClick={(e) => {
              e.stopPropagation();
              void refresh();
            }}
            onKeyDown={onRefreshKey}
          >
            <RefreshCw size={14} className={busy ? 'animate-spin' : undefined} aria-hidden />
          </span>
        )}
        {expanded ? <ChevronUp size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
      </button>
      {expanded && (
        <div className="px-3 pb-3 text-sm" data-testid="ai-summary-body">
          {busy && summary === null ? (
            <span className="flex items-center gap-2">
              <Loader2 size={14} className="animate-spin" aria-hidden />
              Generating summary...
            </span>
          ) : summary === null && failure !== null ? (
            <p role="alert" className="text-danger" data-testid="ai-summary-error">
              {failure}
            </p>
          ) : summary === null && automatic === false && !asked ? (
            <button type="button" className="underline" data-testid="ai-summary-ask" onClick={() => setAsked(true)}>
              Summarize
            </button>
          ) : (
            <p className="whitespace-pre-wrap">{summary}</p>
          )}
        </div>
      )}
    </section>
  );
}
