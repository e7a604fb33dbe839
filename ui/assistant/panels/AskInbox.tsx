// The "Ask My Inbox" dialog: a question, the assistant's answer from local
// mail, and links to the messages it read. Mounted once at the root, so its
// text and last answer survive closing.
import { Loader2, Send, Sparkles, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useAccountStore } from '../../store/accountStore';
import { ASK_FAILED_ANSWER, askMyInbox, type AskInboxResult } from '../askInbox';
import { inputHandlers } from '../../frame/kit/choice';

export const SHOWN_SOURCES = 5;

export interface AskInboxProps {
  isOpen: boolean;
  onClose(): void;
  // Opens a source's thread in the all-mail view.
  openThread(threadId: string): void;
}

const SHORT_DATE = new Intl.DateTimeFormat(undefined, { dateStyle: 'short' });

export function AskInbox({ isOpen, onClose, openThread }: AskInboxProps) {
  const [text, setText] = useState('');
  const [pending, setPending] = useState(false);
  const [result, setResult] = useState<AskInboxResult | null>(null);
  const accountId = useAccountStore((s) => s.activeAccountId);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (isOpen) input.current?.focus();
  }, [isOpen]);

  if (!isOpen) return null;

  const ask = async () => {
    if (text.trim() === '' || pending || !accountId) return;
    setPending(true);
    try {
      setResult(await askMyInbox(text, accountId));
    } catch (error) {
      console.error('Ask inbox failed:', error);
      setResult({ answer: ASK_FAILED_ANSWER, sourceMessages: [] });
    } finally {
      setPending(false);
    }
  };

  return (
    <div className="fixed inset-0 z-50 bg-black/40" data-testid="ask-inbox-backdrop" onClick={onClose}>
      <div
        role="dialog"
        aria-label="Ask My Inbox"
        data-testid="ask-inbox"
        className="mx-auto mt-[10vh] w-full max-w-xl rounded-lg bg-surface p-4 shadow-xl"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="mb-3 flex items-center gap-2 font-medium">
          <Sparkles size={16} aria-hidden />
          <h2 className="flex-1">Ask My Inbox</h2>
          <button type="button" aria-label="Close" onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="flex gap-2">
          <input
            ref={input}
            className="flex-1 rounded border border-border px-2 py-1"
            placeholder="Ask a question about your emails..."
            value={text}
            data-testid="ask-inbox-input"
            {...inputHandlers((e) => setText(e.target.value))}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void ask();
              } else if (e.key === 'Escape') {
                e.preventDefault();
                onClose();
              }
            }}
          />
          <button type="button" aria-label="Ask" data-testid="ask-inbox-send" onClick={() => void ask()}>
            <Send size={16} aria-hidden />
          </button>
        </div>
        <div className="mt-3 text-sm" data-testid="ask-inbox-result">
          {pending ? (
            <span className="flex items-center gap-2">
              <Loader2 size={14} className="animate-spin" aria-hidden />
              Searching your inbox...
            </span>
          ) : result ? (
            <>
              <p className="whitespace-pre-wrap" data-testid="ask-inbox-answer">
                {result.answer}
              </p>
              {result.sourceMessages.length > 0 && (
                <>
                  <h3 className="mt-3 font-medium">Sources ({result.sourceMessages.length})</h3>
                  <ul>
                    {result.sourceMessages.slice(0, SHOWN_SOURCES).map((hit) => (
                      <li key={`${hit.account_id}:${hit.message_id}`}>
                        <button
                          type="button"
                          data-testid="ask-inbox-source"
                          className="w-full text-left"
                          onClick={() => {
                            openThread(hit.thread_id);
                            onClose();
                          }}
                        >
                          <span>{hit.from_name || hit.from_address || 'Unknown'}</span>{' '}
                          <span>{SHORT_DATE.format(new Date(hit.date))}</span>{' '}
                          <span>{hit.subject || '(no subject)'}</span>
                        </button>
                      </li>
                    ))}
                  </ul>
                </>
              )}
              <button
                type="button"
                className="mt-3 underline"
                onClick={() => {
                  setText('');
                  setResult(null);
                  input.current?.focus();
                }}
              >
                Ask another question
              </button>
            </>
          ) : (
            <p>Ask anything about your emails — meetings, conversations, attachments, and more.</p>
          )}
        </div>
      </div>
    </div>
  );
}
