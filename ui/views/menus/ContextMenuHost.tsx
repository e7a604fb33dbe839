// The one host of the window's context menus: it draws the menu that the
// context-menu store names, and keeps a snooze request alive after its menu
// closed.
import { useEffect, useState } from 'react';

import { triggerSync } from '../../providers/syncManager';
import { useAccountStore } from '../../store/accountStore';
import { useLabelStore } from '../../store/labelStore';
import { getMessagesForThread } from '../../store/messages';
import { useThreadStore } from '../../store/threadStore';
import { viewHooks, type QuickStep } from '../hooks';
import { buildReplyRequest, type ReplyMode, type ReplySource } from '../thread/replies';
import {
  archiveThread,
  deleteThreadInView,
  markThreadRead,
  setMuted,
  setPinned,
  spamThread,
  starThread,
  toggleThreadLabel,
} from '../thread/threadCommands';
import { viewFrame, type MenuEntry } from '../viewFrame';
import { menuTargets, messageMenuItems, threadMenuItems, threadMenuState } from './threadMenuItems';

function PopupMenu(props: { items: MenuEntry[]; position: { x: number; y: number }; onClose(): void }) {
  const { PopupMenu: Menu } = viewFrame().kit;
  return <Menu {...props} />;
}

interface MenuProps {
  position: { x: number; y: number };
  data: Record<string, unknown>;
  onClose(): void;
}

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);

function syncFolder(name: string) {
  const accountId = useAccountStore.getState().activeAccountId;
  if (!accountId) return;
  viewFrame().setSyncingFolder(name);
  void triggerSync([accountId]);
}

export function SidebarLabelMenu({ position, data, onClose }: MenuProps) {
  const onEdit = data.onEdit as (() => void) | undefined;
  const onDelete = data.onDelete as (() => void) | undefined;
  return (
    <PopupMenu
      position={position}
      onClose={onClose}
      items={[
        { id: 'sync-folder', label: 'Sync this folder', action: () => syncFolder(text(data.labelId) ?? 'label') },
        { id: 'sep-sync', label: '', separator: true },
        { id: 'edit-label', label: 'Edit label', action: () => onEdit?.() },
        { id: 'delete-label', label: 'Delete label', danger: true, action: () => onDelete?.() },
      ]}
    />
  );
}

export function SidebarNavMenu({ position, data, onClose }: MenuProps) {
  return (
    <PopupMenu
      position={position}
      onClose={onClose}
      items={[{ id: 'sync-folder', label: 'Sync this folder', action: () => syncFolder(text(data.navId) ?? 'label') }]}
    />
  );
}

// Each target in turn, each awaited, skipping those no longer listed.
async function forEachTarget(targets: readonly string[], run: (threadId: string) => Promise<unknown>): Promise<void> {
  for (const id of targets) {
    if (!useThreadStore.getState().threadMap.has(id)) continue;
    try {
      await run(id);
    } catch (error) {
      console.error('Thread action failed:', error);
    }
  }
}

const ownAddressOf = (accountId: string | null) => useAccountStore.getState().accounts.find((a) => a.id === accountId)?.email ?? '';

async function answerThread(accountId: string, threadId: string, mode: ReplyMode) {
  const messages = await getMessagesForThread(accountId, threadId);
  const newest = messages[messages.length - 1];
  if (!newest) return;
  // The menu does not know whether the user loaded this message's images.
  viewFrame().openComposer(buildReplyRequest(newest, mode, { remoteImagesShown: false }, ownAddressOf(accountId)));
}

export function ThreadContextMenu({ position, data, onClose, onSnooze }: MenuProps & { onSnooze(request: { threadIds: string[]; accountId: string }): void }) {
  const threadId = text(data.threadId);
  const accountId = useAccountStore((s) => s.activeAccountId);
  const threadMap = useThreadStore((s) => s.threadMap);
  const selected = useThreadStore((s) => s.selectedThreadIds);
  const labels = useLabelStore((s) => s.labels);
  const [quickSteps, setQuickSteps] = useState<QuickStep[]>([]);

  useEffect(() => {
    const load = viewHooks.getEnabledQuickSteps;
    if (!load || !accountId) return;
    let live = true;
    load(accountId).then(
      (steps) => live && setQuickSteps(steps),
      () => live && setQuickSteps([]),
    );
    return () => {
      live = false;
    };
  }, [accountId]);

  const thread = threadId ? threadMap.get(threadId) : undefined;
  if (!threadId || !thread || !accountId) return <PopupMenu position={position} onClose={onClose} items={[]} />;

  const targets = menuTargets(threadId, selected);
  const targetItems = targets.map((id) => threadMap.get(id)).filter((t) => t !== undefined);
  const state = threadMenuState(targetItems);
  const view = viewFrame().getCurrentView();
  const each = (run: (id: string) => Promise<unknown>) => () => void forEachTarget(targets, run);
  const stateOf = (id: string) => useThreadStore.getState().threadMap.get(id);
  const { categories, setThreadCategory, executeQuickStep, SnoozePicker, snoozeThread } = viewHooks;

  const items = threadMenuItems({
    state,
    view,
    labels: labels.filter((l) => l.accountId === accountId && l.type === 'user'),
    targetLabelIds: state.several ? [] : thread.labelIds,
    categories,
    quickSteps,
    actions: {
      reply: () => void answerThread(accountId, threadId, 'reply'),
      replyAll: () => void answerThread(accountId, threadId, 'replyAll'),
      forward: () => void answerThread(accountId, threadId, 'forward'),
      archive: each((id) => archiveThread(accountId, id, [])),
      delete: each((id) => deleteThreadInView(view, accountId, id)),
      setRead: (read) => void forEachTarget(targets, async (id) => (stateOf(id)?.isRead !== read ? markThreadRead(accountId, id, [], read) : null)),
      setStarred: (on) => void forEachTarget(targets, async (id) => (stateOf(id)?.isStarred !== on ? starThread(accountId, id, [], on) : null)),
      snooze: SnoozePicker && snoozeThread ? () => onSnooze({ threadIds: targets, accountId }) : null,
      setPinned: (on) => void forEachTarget(targets, async (id) => (stateOf(id)?.isPinned !== on ? setPinned(accountId, id, on) : null)),
      setMuted: (on) => void forEachTarget(targets, async (id) => (stateOf(id)?.isMuted !== on ? setMuted(accountId, id, on) : null)),
      spam: each((id) => spamThread(accountId, id, [], view !== 'spam')),
      toggleLabel: (labelId) => void forEachTarget(targets, (id) => toggleThreadLabel(accountId, id, labelId)),
      moveToFolder: () => window.dispatchEvent(new CustomEvent('tamsel-move-to-folder', { detail: { threadIds: targets } })),
      setCategory: setThreadCategory
        ? (category) =>
            void forEachTarget(targets, (id) => setThreadCategory(accountId, id, category, true)).then(() =>
              window.dispatchEvent(new Event('tamsel-sync-done')),
            )
        : null,
      runQuickStep: (stepId) => {
        const step = quickSteps.find((s) => s.id === stepId);
        if (step && executeQuickStep) void executeQuickStep(step, targets, accountId).catch((e) => console.error('Quick step failed:', e));
      },
      popOut: () => void viewFrame().openThreadWindow(thread),
    },
  });
  return <PopupMenu position={position} onClose={onClose} items={items} />;
}

export function messageSourceOf(data: Record<string, unknown>): ReplySource | null {
  const id = text(data.messageId);
  const threadId = text(data.threadId);
  if (!id || !threadId) return null;
  return {
    id,
    thread_id: threadId,
    from_address: text(data.fromAddress),
    from_name: text(data.fromName),
    reply_to: text(data.replyTo),
    to_addresses: text(data.toAddresses),
    cc_addresses: text(data.ccAddresses),
    subject: text(data.subject),
    date: typeof data.date === 'number' ? data.date : 0,
    body_html: text(data.bodyHtml),
    body_text: text(data.bodyText),
  };
}

export function MessageContextMenu({ position, data, onClose }: MenuProps) {
  const source = messageSourceOf(data);
  const accountId = text(data.accountId);
  const answer = (mode: ReplyMode) => () => {
    if (source) viewFrame().openComposer(buildReplyRequest(source, mode, { remoteImagesShown: false }, ownAddressOf(accountId || useAccountStore.getState().activeAccountId)));
  };
  const items = messageMenuItems(!!accountId, {
    reply: answer('reply'),
    replyAll: answer('replyAll'),
    forward: answer('forward'),
    copyText: () => void navigator.clipboard?.writeText(text(data.bodyText) ?? '').catch(() => {}),
    viewSource: () =>
      window.dispatchEvent(new CustomEvent('tamsel-view-raw-message', { detail: { messageId: source?.id, accountId } })),
  });
  return <PopupMenu position={position} onClose={onClose} items={items} />;
}

export function ContextMenuHost() {
  const frame = viewFrame();
  const menuType = frame.useOpenMenu((m) => m.menuType);
  const position = frame.useOpenMenu((m) => m.position);
  const data = frame.useOpenMenu((m) => m.data);
  const closeMenu = frame.useOpenMenu((m) => m.closeMenu);
  const [snooze, setSnooze] = useState<{ threadIds: string[]; accountId: string } | null>(null);
  const { SnoozePicker, snoozeThread } = viewHooks;

  const menu =
    menuType === 'sidebarLabel' ? (
      <SidebarLabelMenu position={position} data={data} onClose={closeMenu} />
    ) : menuType === 'sidebarNav' ? (
      <SidebarNavMenu position={position} data={data} onClose={closeMenu} />
    ) : menuType === 'thread' ? (
      <ThreadContextMenu position={position} data={data} onClose={closeMenu} onSnooze={setSnooze} />
    ) : menuType === 'message' ? (
      <MessageContextMenu position={position} data={data} onClose={closeMenu} />
    ) : null;

  return (
    <>
      {menu}
      {SnoozePicker && snoozeThread && snooze && (
        <SnoozePicker
          isOpen
          onClose={() => setSnooze(null)}
          onSnooze={(until) => {
            const request = snooze;
            setSnooze(null);
            void (async () => {
              for (const id of request.threadIds) {
                try {
                  await snoozeThread(request.accountId, id, until);
                  useThreadStore.getState().removeThread(id);
                } catch (error) {
                  console.error('Failed to snooze:', error);
                }
              }
            })();
          }}
        />
      )}
    </>
  );
}
