// The entries of the thread and message menus, as data: which entries exist
// and what they do follows from the targets and the view, and is testable
// without drawing a menu.
import type { MenuEntry as MenuItem } from '../viewFrame';
import type { ThreadItem } from '../../store/threadStore';

// The right-clicked thread, or the whole selection when it belongs to a
// selection of more than one.
export function menuTargets(threadId: string, selected: ReadonlySet<string>): string[] {
  return selected.has(threadId) && selected.size > 1 ? [...selected] : [threadId];
}

export interface ThreadMenuState {
  several: boolean;
  read: boolean;
  starred: boolean;
  pinned: boolean;
  muted: boolean;
}

export function threadMenuState(targets: readonly ThreadItem[]): ThreadMenuState {
  if (targets.length !== 1) return { several: true, read: true, starred: false, pinned: false, muted: false };
  const t = targets[0];
  return { several: false, read: t.isRead, starred: t.isStarred, pinned: t.isPinned, muted: t.isMuted };
}

export interface ThreadMenuActions {
  reply(): void;
  replyAll(): void;
  forward(): void;
  archive(): void;
  delete(): void;
  setRead(read: boolean): void;
  setStarred(starred: boolean): void;
  snooze: (() => void) | null;
  setPinned(pinned: boolean): void;
  setMuted(muted: boolean): void;
  spam(): void;
  toggleLabel(labelId: string): void;
  moveToFolder(): void;
  setCategory: ((category: string) => void) | null;
  runQuickStep(stepId: string): void;
  popOut(): void;
}

export interface ThreadMenuInput {
  state: ThreadMenuState;
  view: string;
  labels: readonly { id: string; name: string }[];
  // Label ids of the one target (none for several).
  targetLabelIds: readonly string[];
  categories: readonly string[] | null;
  quickSteps: readonly { id: string; name: string }[];
  actions: ThreadMenuActions;
}

export function threadMenuItems({ state, view, labels, targetLabelIds, categories, quickSteps, actions }: ThreadMenuInput): MenuItem[] {
  const { several } = state;
  const items: MenuItem[] = [
    { id: 'reply', label: 'Reply', shortcut: 'r', disabled: several, action: actions.reply },
    { id: 'reply-all', label: 'Reply All', shortcut: 'a', disabled: several, action: actions.replyAll },
    { id: 'forward', label: 'Forward', shortcut: 'f', disabled: several, action: actions.forward },
    { id: 'sep-1', label: '', separator: true },
    { id: 'archive', label: 'Archive', shortcut: 'e', action: actions.archive },
    view === 'trash'
      ? { id: 'delete', label: 'Delete Permanently', shortcut: '#', danger: true, action: actions.delete }
      : { id: 'delete', label: 'Delete', shortcut: '#', action: actions.delete },
    state.read
      ? { id: 'toggle-read', label: 'Mark as Unread', action: () => actions.setRead(false) }
      : { id: 'toggle-read', label: 'Mark as Read', action: () => actions.setRead(true) },
    state.starred
      ? { id: 'toggle-star', label: 'Unstar', shortcut: 's', action: () => actions.setStarred(false) }
      : { id: 'toggle-star', label: 'Star', shortcut: 's', action: () => actions.setStarred(true) },
    { id: 'sep-2', label: '', separator: true },
  ];
  const snooze = actions.snooze;
  if (snooze) items.push({ id: 'snooze', label: 'Snooze...', shortcut: 'h', action: snooze });
  items.push(
    state.pinned
      ? { id: 'toggle-pin', label: 'Unpin', shortcut: 'p', action: () => actions.setPinned(false) }
      : { id: 'toggle-pin', label: 'Pin', shortcut: 'p', action: () => actions.setPinned(true) },
    state.muted
      ? { id: 'toggle-mute', label: 'Unmute', shortcut: 'm', action: () => actions.setMuted(false) }
      : { id: 'toggle-mute', label: 'Mute', shortcut: 'm', action: () => actions.setMuted(true) },
    { id: 'spam', label: view === 'spam' ? 'Not Spam' : 'Report Spam', shortcut: '!', action: actions.spam },
    { id: 'sep-3', label: '', separator: true },
  );
  if (labels.length > 0) {
    items.push({
      id: 'apply-label',
      label: 'Apply Label',
      children: labels.map((l) => ({
        id: `label-${l.id}`,
        label: l.name,
        checked: several ? undefined : targetLabelIds.includes(l.id),
        action: () => actions.toggleLabel(l.id),
      })),
    });
  }
  items.push({ id: 'move-to-folder', label: 'Move to Folder', shortcut: 'v', action: actions.moveToFolder });
  const setCategory = actions.setCategory;
  if (categories && setCategory) {
    items.push({
      id: 'move-to-category',
      label: 'Move to Category',
      children: categories.map((c) => ({ id: `cat-${c}`, label: c, action: () => setCategory(c) })),
    });
  }
  if (quickSteps.length > 0) {
    items.push(
      { id: 'sep-4', label: '', separator: true },
      {
        id: 'quick-steps',
        label: 'Quick Steps',
        children: quickSteps.map((s) => ({ id: `qs-${s.id}`, label: s.name, action: () => actions.runQuickStep(s.id) })),
      },
    );
  }
  items.push({ id: 'pop-out', label: 'Open in New Window', disabled: several, action: actions.popOut });
  return items;
}

export interface MessageMenuActions {
  reply(): void;
  replyAll(): void;
  forward(): void;
  copyText(): void;
  viewSource(): void;
}

export function messageMenuItems(hasAccount: boolean, actions: MessageMenuActions): MenuItem[] {
  const items: MenuItem[] = [
    { id: 'reply', label: 'Reply', shortcut: 'r', action: actions.reply },
    { id: 'reply-all', label: 'Reply All', shortcut: 'a', action: actions.replyAll },
    { id: 'forward', label: 'Forward', shortcut: 'f', action: actions.forward },
    { id: 'sep-1', label: '', separator: true },
    { id: 'copy-text', label: 'Copy Message Text', action: actions.copyText },
  ];
  if (hasAccount) items.push({ id: 'sep-2', label: '', separator: true }, { id: 'view-source', label: 'View Source', action: actions.viewSource });
  return items;
}
