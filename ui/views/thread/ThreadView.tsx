// One conversation: toolbar, subject, the messages oldest first, the panels
// of the assistant and the inline reply, and beside them the sender's panel.
// Used by the reading pane and by the thread's own window.
import { VolumeX } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { markThreadRead } from '../../providers/emailActions';
import { useAccountStore } from '../../store/accountStore';
import { getMessagesForThread, type MessageRow } from '../../store/messages';
import { getSetting } from '../../store/settings';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { ContactSidebar } from '../contact/ContactSidebar';
import { chooseSavePath, writeText } from '../files/fileIo';
import { viewHooks } from '../hooks';
import { MessageItem } from '../message/MessageItem';
import { isNoReplySender } from '../message/noReply';
import { getAllowlistedSenders, normalizeAddress } from '../safety/allowlist';
import { viewFrame } from '../viewFrame';
import { emlFileName, threadToEml } from './emlExport';
import { MessageSourceDialog } from './MessageSourceDialog';
import { printThread } from './print';
import { buildReplyRequest, replyAddress, type ReplyMode } from './replies';
import { ThreadToolbar } from './ThreadToolbar';

export const MARK_READ_DELAY_MS = 2000;
const NARROW_PANE_PX = 640;

function isTyping(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  if (!element) return false;
  const tag = element.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || element.isContentEditable;
}

export async function exportThreadAsEml(subject: string | null, messages: readonly MessageRow[]): Promise<void> {
  if (messages.length === 0) return;
  try {
    const path = await chooseSavePath({ defaultPath: emlFileName(subject), filters: [{ name: 'Email', extensions: ['eml'] }] });
    if (path) await writeText(path, threadToEml(messages));
  } catch (error) {
    console.error('Failed to export thread:', error);
  }
}

// A new thread (or account) is a new view: nothing of the one before (its
// messages, focus, loaded images, a pending mark-read) is shown or acted on
// under the new subject, not even for the one render before effects run.
export function ThreadView({ thread }: { thread: ThreadItem }) {
  const accountId = useAccountStore((s) => s.activeAccountId);
  return <ConversationView key={`${accountId ?? ''}\u0000${thread.id}`} thread={thread} />;
}

function ConversationView({ thread }: { thread: ThreadItem }) {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const frame = viewFrame();
  const readingPanePosition = frame.usePreferences((p) => p.readingPanePosition);
  const contactSidebarVisible = frame.usePreferences((p) => p.contactSidebarVisible);
  const [contactAsked, setContactAsked] = useState(false);
  const taskSidebarVisible = frame.usePreferences((p) => p.taskSidebarVisible);
  const defaultReplyMode = frame.usePreferences((p) => p.defaultReplyMode);
  const markAsReadBehavior = frame.usePreferences((p) => p.markAsReadBehavior);
  const { ErrorBoundary, ReadingPaneSkeleton } = frame.kit;
  const entry = useThreadStore((s) => s.threadMap.get(thread.id));

  const [messages, setMessages] = useState<MessageRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [blockImages, setBlockImages] = useState<boolean | null>(null);
  const [allowlisted, setAllowlisted] = useState<Set<string>>(new Set());
  const [imagesShown, setImagesShown] = useState<Set<string>>(new Set());
  const [focusedIndex, setFocusedIndex] = useState(-1);
  const [source, setSource] = useState<{ messageId: string; accountId: string } | null>(null);
  const [extractOpen, setExtractOpen] = useState(false);
  const [paneWidth, setPaneWidth] = useState(Infinity);
  const markedRef = useRef<string | null>(null);
  const itemRefs = useRef<(HTMLDivElement | null)[]>([]);
  const rootRef = useRef<HTMLDivElement>(null);
  const loadRun = useRef(0);

  useEffect(() => {
    let live = true;
    getSetting('block_remote_images').then(
      (value) => live && setBlockImages(value !== 'false'),
      () => live && setBlockImages(true),
    );
    return () => {
      live = false;
    };
  }, []);

  const loadMessages = useCallback(async () => {
    const run = ++loadRun.current;
    if (!accountId) {
      setMessages([]);
      setLoading(false);
      return;
    }
    try {
      const rows = await getMessagesForThread(accountId, thread.id);
      if (run === loadRun.current) setMessages(rows);
    } catch (error) {
      console.error('Failed to load thread messages:', error);
      if (run === loadRun.current) setMessages([]);
    } finally {
      if (run === loadRun.current) setLoading(false);
    }
  }, [accountId, thread.id]);

  useEffect(() => {
    void loadMessages();
  }, [loadMessages]);

  // The allow-list of this thread's senders; an answer for an older thread
  // is dropped.
  useEffect(() => {
    const senders = [...new Set(messages.map((m) => m.from_address).filter((a): a is string => !!a))];
    if (!accountId || senders.length === 0) {
      setAllowlisted(new Set());
      return;
    }
    let live = true;
    getAllowlistedSenders(accountId, senders).then(
      (set) => live && setAllowlisted(set),
      (error) => console.warn('Failed to read the image allow-list:', error),
    );
    return () => {
      live = false;
    };
  }, [accountId, messages]);

  const isRead = entry?.isRead ?? thread.isRead;
  useEffect(() => {
    if (markAsReadBehavior === 'manual' || !accountId || isRead || markedRef.current === thread.id) return;
    const mark = () => {
      markedRef.current = thread.id;
      markThreadRead(accountId, thread.id, [], true).then(
        (result) => {
          if (!result.success) console.error('Failed to mark thread as read:', result.error);
        },
        (error) => console.error('Failed to mark thread as read:', error),
      );
    };
    if (markAsReadBehavior === 'instant') {
      mark();
      return;
    }
    const timer = setTimeout(mark, MARK_READ_DELAY_MS);
    return () => clearTimeout(timer);
  }, [markAsReadBehavior, accountId, isRead, thread.id]);

  const newest = messages.length > 0 ? messages[messages.length - 1] : null;
  const isAllowlisted = (m: MessageRow) => !!m.from_address && allowlisted.has(normalizeAddress(m.from_address));
  const remoteShown = (m: MessageRow) => blockImages === false || isAllowlisted(m) || imagesShown.has(m.id);

  const answer = (mode: ReplyMode) => {
    if (!newest) return;
    const own = useAccountStore.getState().accounts.find((a) => a.id === accountId)?.email ?? '';
    frame.openComposer(buildReplyRequest(newest, mode, { remoteImagesShown: remoteShown(newest) }, own));
  };

  // Keys and window events of the open thread.
  useEffect(() => {
    const onRawSource = (e: Event) => {
      const detail = (e as CustomEvent<{ messageId?: string; accountId?: string }>).detail;
      if (detail?.messageId && detail.accountId) setSource({ messageId: detail.messageId, accountId: detail.accountId });
    };
    const onExtract = (e: Event) => {
      if ((e as CustomEvent<{ threadId?: string }>).detail?.threadId === thread.id) setExtractOpen(true);
    };
    window.addEventListener('tamsel-view-raw-message', onRawSource);
    window.addEventListener('tamsel-extract-task', onExtract);
    return () => {
      window.removeEventListener('tamsel-view-raw-message', onRawSource);
      window.removeEventListener('tamsel-extract-task', onExtract);
    };
  }, [thread.id]);

  useEffect(() => {
    if (readingPanePosition !== 'hidden') return;
    const onKey = (e: KeyboardEvent) => {
      if ((e.key !== 'ArrowDown' && e.key !== 'ArrowUp') || isTyping(e.target) || messages.length === 0) return;
      e.preventDefault();
      setFocusedIndex((i) => (e.key === 'ArrowDown' ? Math.min(messages.length - 1, i + 1) : Math.max(0, i - 1)));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [readingPanePosition, messages.length]);

  useEffect(() => {
    if (focusedIndex >= 0) itemRefs.current[focusedIndex]?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' });
  }, [focusedIndex]);

  useEffect(() => {
    const element = rootRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([e]) => setPaneWidth(e.contentRect.width));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const onMessageMenu = useCallback((event: React.MouseEvent, m: MessageRow) => {
    event.preventDefault();
    viewFrame().openMenu(
      'message',
      { x: event.clientX, y: event.clientY },
      {
        messageId: m.id,
        threadId: m.thread_id,
        accountId: m.account_id,
        fromAddress: m.from_address,
        fromName: m.from_name,
        replyTo: m.reply_to,
        toAddresses: m.to_addresses,
        ccAddresses: m.cc_addresses,
        subject: m.subject,
        date: m.date,
        bodyHtml: m.body_html,
        bodyText: m.body_text,
      },
    );
  }, []);
  const onImagesShown = useCallback((id: string) => setImagesShown((s) => new Set(s).add(id)), []);

  const noReply = useMemo(() => (newest ? isNoReplySender(replyAddress(newest)) : false), [newest]);
  const isSpam = (entry ?? thread).labelIds.includes('SPAM');
  const muted = (entry ?? thread).isMuted;
  const narrow = paneWidth < NARROW_PANE_PX;
  // Over a narrow pane the panel would cover the message and the toolbar: it
  // opens there only when asked for in this view, not from the stored choice.
  const showContact = contactSidebarVisible && !!newest?.from_address && (!narrow || contactAsked);
  const { ThreadSummaryPanel, QuickRepliesPanel, InlineReply, ThreadTaskPanel, ExtractTaskDialog } = viewHooks;

  return (
    <div ref={rootRef} className="relative flex h-full min-w-0 flex-1" data-testid="reading-pane-thread" data-thread-id={thread.id} data-thread-view={thread.id} data-messages-loaded={!loading || undefined}>
      <div className="flex min-w-0 flex-1 flex-col">
        <ThreadToolbar
          thread={thread}
          messages={messages}
          noReply={noReply}
          defaultReplyMode={defaultReplyMode}
          contactSidebarVisible={showContact}
          taskSidebarVisible={taskSidebarVisible}
          onReply={() => answer('reply')}
          onReplyAll={() => answer('replyAll')}
          onForward={() => answer('forward')}
          onPrint={() => printThread(thread.subject, messages)}
          onExport={() => void exportThreadAsEml(thread.subject, messages)}
          onPopOut={() => void frame.openThreadWindow(thread)}
          onToggleContactSidebar={() => {
            if (narrow && !showContact) {
              setContactAsked(true);
              frame.setContactSidebarVisible(true);
            } else if (narrow) {
              setContactAsked(false);
            } else {
              frame.toggleContactSidebar();
            }
          }}
          onToggleTaskSidebar={() => frame.toggleTaskSidebar()}
        />
        <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
          <div className="mb-3">
            <h1 className="flex items-center gap-2 text-lg font-semibold text-text-primary" data-thread-subject>
              {thread.subject || '(No subject)'}
              {muted && (
                <span title="Muted">
                  <VolumeX size={16} className="text-text-tertiary" />
                </span>
              )}
            </h1>
            <p className="text-xs text-text-tertiary">
              {messages.length} {messages.length === 1 ? 'message' : 'messages'} in this thread
            </p>
          </div>
          {ThreadSummaryPanel && accountId && <ThreadSummaryPanel threadId={thread.id} accountId={accountId} messages={messages} />}
          {loading ? (
            <>
              <ReadingPaneSkeleton />
              <ReadingPaneSkeleton />
              <ReadingPaneSkeleton />
            </>
          ) : (
            <ErrorBoundary name="MessageList">
              <div className="flex flex-col gap-2">
                {messages.map((m, i) => (
                  <MessageItem
                    key={m.id}
                    ref={(el: HTMLDivElement | null) => {
                      itemRefs.current[i] = el;
                    }}
                    message={m}
                    isLast={i === messages.length - 1}
                    focused={i === focusedIndex}
                    blockImages={blockImages}
                    senderAllowlisted={isAllowlisted(m)}
                    accountId={accountId ?? undefined}
                    threadId={thread.id}
                    isSpam={isSpam}
                    onContextMenu={onMessageMenu}
                    onImagesShown={onImagesShown}
                  />
                ))}
              </div>
            </ErrorBoundary>
          )}
          {QuickRepliesPanel && accountId && messages.length > 0 && (
            <QuickRepliesPanel threadId={thread.id} accountId={accountId} messages={messages} noReply={noReply} />
          )}
          {InlineReply && accountId && messages.length > 0 && (
            <InlineReply thread={thread} messages={messages} accountId={accountId} noReply={noReply} onSent={() => void loadMessages()} />
          )}
        </div>
      </div>
      {showContact && newest && accountId && (
        <>
          {narrow && <div className="absolute inset-0 z-10 bg-black/20" data-contact-backdrop onClick={() => setContactAsked(false)} />}
          <div className={narrow ? 'absolute inset-y-0 right-0 z-20' : 'shrink-0'}>
            <ContactSidebar
              email={newest.from_address!}
              name={newest.from_name}
              accountId={accountId}
              onClose={() => frame.setContactSidebarVisible(false)}
            />
          </div>
        </>
      )}
      {taskSidebarVisible && ThreadTaskPanel && accountId && <ThreadTaskPanel threadId={thread.id} accountId={accountId} />}
      <MessageSourceDialog
        isOpen={source !== null}
        onClose={() => setSource(null)}
        messageId={source?.messageId ?? null}
        accountId={source?.accountId ?? null}
      />
      {ExtractTaskDialog && accountId && (
        <ExtractTaskDialog isOpen={extractOpen} onClose={() => setExtractOpen(false)} threadId={thread.id} accountId={accountId} messages={messages} />
      )}
    </div>
  );
}
