// One conversation of the list; also the drag source of a move onto the
// sidebar.
import { useDraggable } from '@dnd-kit/core';
import { Bell, Check, Paperclip, Pin, Star, VolumeX } from 'lucide-react';
import { memo, type MouseEvent } from 'react';

import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { formatMessageDate } from '../safety/dates';
import type { ListDensity } from './mailPage';

export const CATEGORY_BADGES: Readonly<Record<string, string>> = {
  Updates: 'bg-yellow-100 text-yellow-800',
  Promotions: 'bg-green-100 text-green-800',
  Social: 'bg-purple-100 text-purple-800',
  Newsletters: 'bg-orange-100 text-orange-800',
};

export interface ThreadDragData {
  threadIds: string[];
  sourceLabel: string;
}

export interface ThreadListRowProps {
  thread: ThreadItem;
  isSelected: boolean;
  onClick(thread: ThreadItem): void;
  onContextMenu(event: MouseEvent, threadId: string): void;
  category?: string;
  showCategoryBadge: boolean;
  hasFollowUp: boolean;
  density: ListDensity;
  // The view the drag starts in.
  view: string;
  // Whether the row is in the multi-selection, and the selection's ids.
  inSelection: boolean;
  selectionIds: readonly string[];
}

export const senderOf = (t: Pick<ThreadItem, 'fromName' | 'fromAddress'>): string => t.fromName || t.fromAddress || 'Unknown';
export const subjectOf = (t: Pick<ThreadItem, 'subject'>): string => t.subject || '(No subject)';

export const rowLabel = (t: ThreadItem): string => `${t.isRead ? '' : 'Unread '}email from ${senderOf(t)}: ${subjectOf(t)}`;

const AVATAR: Record<ListDensity, string> = { compact: 'h-7 w-7', default: 'h-9 w-9', spacious: 'h-10 w-10' };
const PADDING: Record<ListDensity, string> = { compact: 'py-1.5', default: 'py-2.5', spacious: 'py-3.5' };

function handleClick(e: MouseEvent, thread: ThreadItem, onClick: (t: ThreadItem) => void): void {
  const store = useThreadStore.getState();
  if (e.shiftKey) store.selectThreadRange(thread.id);
  else if (e.ctrlKey || e.metaKey || store.selectedThreadIds.size > 0) store.toggleThreadSelection(thread.id);
  else onClick(thread);
}

function Row({ thread, isSelected, onClick, onContextMenu, category, showCategoryBadge, hasFollowUp, density, view, inSelection, selectionIds }: ThreadListRowProps) {
  const data: ThreadDragData = {
    threadIds: inSelection && selectionIds.length > 0 ? [...selectionIds] : [thread.id],
    sourceLabel: view,
  };
  const { attributes, listeners, setNodeRef, isDragging } = useDraggable({ id: `thread-${thread.id}`, data });
  const initial = (thread.fromName || thread.fromAddress || '?').charAt(0).toUpperCase();
  const badge = showCategoryBadge && category ? CATEGORY_BADGES[category] : undefined;
  const spam = thread.labelIds.includes('SPAM');
  const background = isDragging ? 'opacity-50' : inSelection ? 'bg-accent/10' : isSelected ? 'bg-bg-selected' : 'hover:bg-bg-hover';

  return (
    <div
      ref={setNodeRef}
      {...attributes}
      {...listeners}
      role="button"
      aria-label={rowLabel(thread)}
      data-thread-row={thread.id}
      data-selected={isSelected || undefined}
      data-in-selection={inSelection || undefined}
      onClick={(e) => handleClick(e, thread, onClick)}
      onContextMenu={(e) => {
        e.preventDefault();
        onContextMenu(e, thread.id);
      }}
      className={`flex cursor-pointer select-none items-start gap-3 border-b border-border-secondary px-3 ${PADDING[density]} ${background} ${spam ? 'bg-red-500/5' : ''}`}
    >
      <div className={`${AVATAR[density]} flex shrink-0 items-center justify-center rounded-full bg-accent/15 text-sm font-semibold text-accent`}>
        {inSelection ? <Check size={14} /> : initial}
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-baseline gap-2">
          <span className={`flex-1 truncate text-sm ${thread.isRead ? 'text-text-secondary' : 'font-semibold text-text-primary'}`}>{senderOf(thread)}</span>
          <span className="shrink-0 text-xs text-text-tertiary">{formatMessageDate(thread.lastMessageAt)}</span>
        </div>
        <div className="truncate text-sm text-text-primary">{subjectOf(thread)}</div>
        {density !== 'compact' && (
          <div className="flex items-center gap-1 text-xs text-text-tertiary">
            <span className="flex-1 truncate">{thread.snippet}</span>
            {badge && <span className={`rounded px-1 ${badge}`}>{category}</span>}
            {hasFollowUp && <Bell size={12} aria-label="Follow-up reminder set"><title>Follow-up reminder set</title></Bell>}
            {thread.isMuted && <VolumeX size={12}><title>Muted</title></VolumeX>}
            {thread.isPinned && <Pin size={12}><title>Pinned</title></Pin>}
            {thread.hasAttachments && <Paperclip size={12}><title>Has attachments</title></Paperclip>}
            {thread.isStarred && <Star size={12} className="fill-yellow-400 text-yellow-400"><title>Starred</title></Star>}
            {thread.messageCount > 1 && <span data-testid="message-count">{thread.messageCount}</span>}
          </div>
        )}
      </div>
    </div>
  );
}

const sameIds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, i) => id === b[i]);

// Redrawn only when one of its inputs changes; the selection's ids matter
// only to a row inside it (they are its drag data).
export const ThreadListRow = memo(Row, (a, b) =>
  a.thread === b.thread &&
  a.isSelected === b.isSelected &&
  a.category === b.category &&
  a.showCategoryBadge === b.showCategoryBadge &&
  a.hasFollowUp === b.hasFollowUp &&
  a.density === b.density &&
  a.view === b.view &&
  a.inSelection === b.inSelection &&
  a.onClick === b.onClick &&
  a.onContextMenu === b.onContextMenu &&
  (!a.inSelection || sameIds(a.selectionIds, b.selectionIds)),
);
