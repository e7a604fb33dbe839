// The actions over the open conversation, as icon buttons whose tooltips
// name them and their keys.
import {
  AlarmClock,
  AlarmClockOff,
  Archive,
  BanIcon,
  Clock,
  Download,
  ExternalLink,
  FolderInput,
  Forward,
  ListTodo,
  Mail,
  MailMinus,
  MailOpen,
  PanelRight,
  Pin,
  PinOff,
  Printer,
  Reply,
  ReplyAll,
  ShieldCheck,
  Star,
  StarOff,
  Trash2,
  Volume2,
  VolumeX,
} from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';

import type { MessageRow } from '../../store/messages';
import { useAccountStore } from '../../store/accountStore';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { viewHooks } from '../hooks';
import { viewFrame } from '../viewFrame';
import {
  archiveThread,
  deleteThreadInView,
  markThreadRead,
  setMuted,
  setPinned,
  spamThread,
  starThread,
} from './threadCommands';

export interface ThreadToolbarProps {
  thread: ThreadItem;
  messages: readonly MessageRow[];
  noReply: boolean;
  defaultReplyMode: 'reply' | 'replyAll';
  contactSidebarVisible: boolean;
  taskSidebarVisible: boolean;
  onReply(): void;
  onReplyAll(): void;
  onForward(): void;
  onPrint(): void;
  onExport(): void;
  onPopOut(): void;
  onToggleContactSidebar(): void;
  onToggleTaskSidebar(): void;
}

function ToolButton({ title, onClick, disabled, children }: { title: string; onClick(): void; disabled?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      disabled={disabled}
      onClick={onClick}
      className="rounded p-1.5 text-text-secondary hover:bg-bg-hover hover:text-text-primary disabled:cursor-default disabled:opacity-40"
    >
      {children}
    </button>
  );
}

const Divider = () => <span className="mx-1 h-5 w-px bg-border-primary" />;

export function ThreadToolbar(props: ThreadToolbarProps) {
  const { thread, messages, noReply, defaultReplyMode } = props;
  const view = viewFrame().useCurrentView();
  const accountId = useAccountStore((s) => s.activeAccountId);
  // The list entry carries the flags the user changes here.
  const entry = useThreadStore((s) => s.threadMap.get(thread.id)) ?? thread;
  const [snoozeOpen, setSnoozeOpen] = useState(false);
  const [followUpOpen, setFollowUpOpen] = useState(false);
  const [hasFollowUp, setHasFollowUp] = useState(false);
  const [unsubscribe, setUnsubscribe] = useState<'idle' | 'loading' | 'done'>('idle');

  useEffect(() => {
    const lookup = viewHooks.getFollowUpReminder;
    setHasFollowUp(false);
    if (!lookup || !accountId) return;
    let live = true;
    lookup(accountId, thread.id).then(
      (reminder) => live && setHasFollowUp(reminder !== null),
      () => live && setHasFollowUp(false),
    );
    return () => {
      live = false;
    };
  }, [accountId, thread.id]);
  useEffect(() => setUnsubscribe('idle'), [thread.id]);

  const act = (run: (account: string) => unknown) => () => {
    if (accountId) void run(accountId);
  };
  const inSpam = view === 'spam';
  const unsubscribeSource = messages.find((m) => m.list_unsubscribe);
  const { SnoozePicker, FollowUpPicker, snoozeThread, setFollowUpReminder, cancelFollowUpReminder, executeUnsubscribe } = viewHooks;

  const replyButtons =
    defaultReplyMode === 'replyAll'
      ? [
          { title: 'Reply All (r)', run: props.onReplyAll, icon: <ReplyAll size={16} /> },
          { title: 'Reply (a)', run: props.onReply, icon: <Reply size={16} /> },
        ]
      : [
          { title: 'Reply (r)', run: props.onReply, icon: <Reply size={16} /> },
          { title: 'Reply All (a)', run: props.onReplyAll, icon: <ReplyAll size={16} /> },
        ];

  const runUnsubscribe = async (account: string) => {
    if (!unsubscribeSource || !executeUnsubscribe) return;
    setUnsubscribe('loading');
    try {
      const result = await executeUnsubscribe(
        account,
        thread.id,
        unsubscribeSource.from_address || 'unknown',
        unsubscribeSource.from_name,
        unsubscribeSource.list_unsubscribe!,
        unsubscribeSource.list_unsubscribe_post,
      );
      if (result.success) {
        setUnsubscribe('done');
        await archiveThread(account, thread.id, []);
      } else setUnsubscribe('idle');
    } catch (error) {
      console.error('Failed to unsubscribe:', error);
      setUnsubscribe('idle');
    }
  };

  return (
    <div className="flex flex-wrap items-center gap-0.5 border-b border-border-secondary px-3 py-1.5" data-thread-toolbar>
      {messages.length > 0 && (
        <>
          {replyButtons.map((b) => (
            <ToolButton key={b.title} title={noReply ? 'This sender does not accept replies' : b.title} disabled={noReply} onClick={b.run}>
              {b.icon}
            </ToolButton>
          ))}
          <ToolButton title="Forward (f)" onClick={props.onForward}>
            <Forward size={16} />
          </ToolButton>
          <Divider />
        </>
      )}
      <ToolButton title="Archive (e)" onClick={act((a) => archiveThread(a, thread.id, []))}>
        <Archive size={16} />
      </ToolButton>
      <ToolButton title="Delete (#)" onClick={act((a) => deleteThreadInView(view, a, thread.id))}>
        <Trash2 size={16} />
      </ToolButton>
      <ToolButton title={entry.isRead ? 'Mark unread' : 'Mark read'} onClick={act((a) => markThreadRead(a, thread.id, [], !entry.isRead))}>
        {entry.isRead ? <Mail size={16} /> : <MailOpen size={16} />}
      </ToolButton>
      <ToolButton title={entry.isStarred ? 'Unstar (s)' : 'Star (s)'} onClick={act((a) => starThread(a, thread.id, [], !entry.isStarred))}>
        {entry.isStarred ? <StarOff size={16} /> : <Star size={16} />}
      </ToolButton>
      {SnoozePicker && snoozeThread && (
        <ToolButton title="Snooze (h)" onClick={() => setSnoozeOpen(true)}>
          <Clock size={16} />
        </ToolButton>
      )}
      <ToolButton title={inSpam ? 'Not Spam (!)' : 'Report Spam (!)'} onClick={act((a) => spamThread(a, thread.id, [], !inSpam))}>
        {inSpam ? <ShieldCheck size={16} /> : <BanIcon size={16} />}
      </ToolButton>
      <ToolButton
        title="Move to folder (v)"
        onClick={() => window.dispatchEvent(new CustomEvent('tamsel-move-to-folder', { detail: { threadIds: [thread.id] } }))}
      >
        <FolderInput size={16} />
      </ToolButton>
      <ToolButton title={entry.isPinned ? 'Unpin (p)' : 'Pin (p)'} onClick={act((a) => setPinned(a, thread.id, !entry.isPinned))}>
        {entry.isPinned ? <PinOff size={16} /> : <Pin size={16} />}
      </ToolButton>
      <ToolButton title={entry.isMuted ? 'Unmute (m)' : 'Mute (m)'} onClick={act((a) => setMuted(a, thread.id, !entry.isMuted))}>
        {entry.isMuted ? <Volume2 size={16} /> : <VolumeX size={16} />}
      </ToolButton>
      {hasFollowUp && cancelFollowUpReminder ? (
        <ToolButton
          title="Cancel follow-up reminder"
          onClick={act(async (a) => {
            try {
              await cancelFollowUpReminder(a, thread.id);
              setHasFollowUp(false);
            } catch (error) {
              console.error('Failed to cancel follow-up:', error);
            }
          })}
        >
          <AlarmClockOff size={16} />
        </ToolButton>
      ) : (
        FollowUpPicker &&
        setFollowUpReminder && (
          <ToolButton title="Remind me if no reply" onClick={() => setFollowUpOpen(true)}>
            <AlarmClock size={16} />
          </ToolButton>
        )
      )}
      {unsubscribeSource && executeUnsubscribe && (
        <ToolButton
          title={unsubscribe === 'loading' ? 'Unsubscribing...' : unsubscribe === 'done' ? 'Unsubscribed' : 'Unsubscribe (u)'}
          disabled={unsubscribe !== 'idle'}
          onClick={act(runUnsubscribe)}
        >
          <MailMinus size={16} />
        </ToolButton>
      )}
      <span className="flex-1" />
      <ToolButton title="Print" onClick={props.onPrint}>
        <Printer size={16} />
      </ToolButton>
      <ToolButton title="Export as .eml" onClick={props.onExport}>
        <Download size={16} />
      </ToolButton>
      <ToolButton title="Open in new window" onClick={props.onPopOut}>
        <ExternalLink size={16} />
      </ToolButton>
      {viewHooks.ThreadTaskPanel && (
        <ToolButton title={props.taskSidebarVisible ? 'Hide task panel' : 'Show task panel'} onClick={props.onToggleTaskSidebar}>
          <ListTodo size={16} />
        </ToolButton>
      )}
      <ToolButton title={props.contactSidebarVisible ? 'Hide contact sidebar' : 'Show contact sidebar'} onClick={props.onToggleContactSidebar}>
        <PanelRight size={16} />
      </ToolButton>
      {SnoozePicker && snoozeThread && (
        <SnoozePicker
          isOpen={snoozeOpen}
          onClose={() => setSnoozeOpen(false)}
          onSnooze={(until) => {
            setSnoozeOpen(false);
            if (!accountId) return;
            snoozeThread(accountId, thread.id, until).then(
              () => useThreadStore.getState().removeThread(thread.id),
              (error) => console.error('Failed to snooze:', error),
            );
          }}
        />
      )}
      {FollowUpPicker && setFollowUpReminder && (
        <FollowUpPicker
          isOpen={followUpOpen}
          onClose={() => setFollowUpOpen(false)}
          onSelect={(at) => {
            setFollowUpOpen(false);
            const newest = messages[messages.length - 1];
            if (!accountId || !newest) return;
            setFollowUpReminder(accountId, thread.id, newest.id, at).then(
              () => setHasFollowUp(true),
              (error) => console.error('Failed to set follow-up reminder:', error),
            );
          }}
        />
      )}
    </div>
  );
}
