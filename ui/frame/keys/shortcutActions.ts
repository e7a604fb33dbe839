// What each shortcut action does. One dispatcher serves the keys, the
// command palette and anything else that names an action by its id.
import { muteThread, pinThread, unmuteThread, unpinThread } from '../../store/threads';
import { useAccountStore } from '../../store/accountStore';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { openUrl } from '../../shell/opener';
import { engines, type FrameEngines } from '../engines';
import { closeThread, getCurrentThreadId, getCurrentView, navigateTo, openThread, type NavigateToOptions } from '../router/navigation';
import { useComposerStore, type ComposerOptions } from '../stores/composerStore';
import { useUiStore, type InboxViewMode, type ReplyMode } from '../stores/uiStore';

export const PERMANENT_DELETE_QUESTION = 'Delete this conversation forever? This cannot be undone.';

export interface ActionContext {
  threads(): ThreadItem[];
  selection(): string[];
  openThreadId(): string | null;
  activeAccountId(): string | null;
  view(): string;
  inboxViewMode(): InboxViewMode;
  defaultReplyMode(): ReplyMode;
  composerOpen(): boolean;
  openComposer(options?: ComposerOptions): void;
  closeComposer(): void;
  clearSelection(): void;
  selectAll(): void;
  selectFromHere(): void;
  updateThread(id: string, changes: Partial<ThreadItem>): void;
  removeThread(id: string): void;
  navigateTo(view: string, options?: NavigateToOptions): Promise<void>;
  openThread(id: string): Promise<void>;
  closeThread(): Promise<void>;
  raise(name: string, detail?: unknown): void;
  toggleSidebar(): void;
  setSyncingFolder(view: string | null): void;
  setPinned(accountId: string, threadId: string, pinned: boolean): Promise<void>;
  setMuted(accountId: string, threadId: string, muted: boolean): Promise<void>;
  openUrl(url: string): Promise<void>;
  confirm(question: string): boolean;
  triggerSync(accountIds: string[]): Promise<void>;
  engines: FrameEngines;
}

export function defaultActionContext(): ActionContext {
  const threads = () => useThreadStore.getState();
  return {
    threads: () => threads().threads,
    selection: () => [...threads().selectedThreadIds],
    openThreadId: getCurrentThreadId,
    activeAccountId: () => useAccountStore.getState().activeAccountId,
    view: getCurrentView,
    inboxViewMode: () => useUiStore.getState().inboxViewMode,
    defaultReplyMode: () => useUiStore.getState().defaultReplyMode,
    composerOpen: () => useComposerStore.getState().isOpen,
    openComposer: (options) => useComposerStore.getState().openComposer(options),
    closeComposer: () => useComposerStore.getState().closeComposer(),
    clearSelection: () => threads().clearMultiSelect(),
    selectAll: () => threads().selectAll(),
    selectFromHere: () => threads().selectAllFromHere(),
    updateThread: (id, changes) => threads().updateThread(id, changes),
    removeThread: (id) => threads().removeThread(id),
    navigateTo,
    openThread,
    closeThread,
    raise: (name, detail) => window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail })),
    toggleSidebar: () => useUiStore.getState().toggleSidebar(),
    setSyncingFolder: (view) => useUiStore.getState().setSyncingFolder(view),
    setPinned: (accountId, threadId, pinned) => (pinned ? pinThread : unpinThread)(accountId, threadId),
    setMuted: (accountId, threadId, muted) => (muted ? muteThread : unmuteThread)(accountId, threadId),
    openUrl,
    confirm: (question) => window.confirm(question),
    // The sync manager's, as the start-up services have them.
    triggerSync: async (ids) => (await import('../startup/services')).frameServices.triggerSync(ids),
    engines,
  };
}

const SYSTEM_GO: Record<string, string> = {
  'nav.goInbox': 'inbox',
  'nav.goStarred': 'starred',
  'nav.goSent': 'sent',
  'nav.goDrafts': 'drafts',
  'nav.goTasks': 'tasks',
  'nav.goAttachments': 'attachments',
};

const CATEGORY_GO: Record<string, string> = {
  'nav.goPrimary': 'Primary',
  'nav.goUpdates': 'Updates',
  'nav.goPromotions': 'Promotions',
  'nav.goSocial': 'Social',
  'nav.goNewsletters': 'Newsletters',
};

const RAISE: Record<string, string> = {
  'app.commandPalette': 'tamsel-toggle-command-palette',
  'app.askInbox': 'tamsel-toggle-ask-inbox',
  'app.help': 'tamsel-toggle-shortcuts-help',
};

// The threads an action works on: the multi-selection, else the open thread.
function targets(ctx: ActionContext): string[] {
  const selected = ctx.selection();
  if (selected.length > 0) return selected;
  const open = ctx.openThreadId();
  return open ? [open] : [];
}

// Each thread's own account when the list knows it, else the active one.
function accountOf(ctx: ActionContext, threadId: string, active: string): string {
  return ctx.threads().find((t) => t.id === threadId)?.accountId ?? active;
}

async function eachTarget(ctx: ActionContext, act: (accountId: string, threadId: string) => Promise<void>): Promise<void> {
  const active = ctx.activeAccountId();
  if (active === null) return;
  for (const id of targets(ctx)) await act(accountOf(ctx, id, active), id);
}

function step(ctx: ActionContext, delta: 1 | -1): Promise<void> | void {
  const list = ctx.threads();
  if (list.length === 0) return;
  const open = ctx.openThreadId();
  const at = open === null ? -1 : list.findIndex((t) => t.id === open);
  if (at < 0) return ctx.openThread(list[0].id);
  const next = Math.min(list.length - 1, Math.max(0, at + delta));
  return ctx.openThread(list[next].id);
}

function openListed(ctx: ActionContext): ThreadItem | null {
  const open = ctx.openThreadId();
  return open === null ? null : (ctx.threads().find((t) => t.id === open) ?? null);
}

async function deleteAction(ctx: ActionContext): Promise<void> {
  const view = ctx.view();
  if (view === 'trash') {
    if (targets(ctx).length === 0 || !ctx.confirm(PERMANENT_DELETE_QUESTION)) return;
    // The executor removes the local rows once the server has deleted.
    await eachTarget(ctx, async (accountId, id) => {
      await ctx.engines.permanentDeleteThread(accountId, id);
      ctx.removeThread(id);
    });
  } else if (view === 'drafts') {
    await eachTarget(ctx, async (accountId, id) => {
      try {
        await ctx.engines.deleteThreadDrafts(accountId, id);
        ctx.removeThread(id);
      } catch (error) {
        console.error('Draft delete failed:', error);
      }
    });
  } else {
    await eachTarget(ctx, (accountId, id) => ctx.engines.trashThread(accountId, id));
  }
}

async function pinAction(ctx: ActionContext): Promise<void> {
  const thread = openListed(ctx);
  if (!thread) return;
  const pinned = !thread.isPinned;
  ctx.updateThread(thread.id, { isPinned: pinned });
  try {
    await ctx.setPinned(thread.accountId, thread.id, pinned);
  } catch (error) {
    console.error('Pin failed:', error);
    ctx.updateThread(thread.id, { isPinned: !pinned });
  }
}

async function muteOne(ctx: ActionContext, thread: ThreadItem): Promise<void> {
  if (thread.isMuted) {
    await ctx.setMuted(thread.accountId, thread.id, false);
    ctx.updateThread(thread.id, { isMuted: false });
    return;
  }
  await ctx.setMuted(thread.accountId, thread.id, true);
  ctx.updateThread(thread.id, { isMuted: true });
  await ctx.engines.archiveThread(thread.accountId, thread.id);
}

async function muteAction(ctx: ActionContext): Promise<void> {
  const selected = ctx.selection();
  if (selected.length > 0) {
    for (const id of selected) {
      const thread = ctx.threads().find((t) => t.id === id);
      if (thread) await muteOne(ctx, thread);
    }
    return;
  }
  const thread = openListed(ctx);
  if (thread) await muteOne(ctx, thread);
}

async function unsubscribeAction(ctx: ActionContext): Promise<void> {
  const open = ctx.openThreadId();
  const active = ctx.activeAccountId();
  if (open === null || active === null) return;
  const accountId = accountOf(ctx, open, active);
  try {
    const sources = await ctx.engines.getUnsubscribeSources(accountId, open);
    const source = sources.find((s) => s.listUnsubscribe);
    const link = source ? ctx.engines.extractUnsubscribeLink(source) : null;
    if (!source?.listUnsubscribe || !link) return;
    const result = await ctx.engines.executeUnsubscribe(
      accountId,
      open,
      source.fromAddress || 'unknown',
      source.fromName ?? null,
      source.listUnsubscribe,
      source.listUnsubscribePost ?? null,
    );
    // A sender still mailing the list stays in view, so the user can try again.
    if (result.success) await ctx.engines.archiveThread(accountId, open);
  } catch (error) {
    console.error('Unsubscribe failed:', error);
  }
}

export async function runShortcutAction(id: string, ctx: ActionContext = defaultActionContext()): Promise<void> {
  if (id in SYSTEM_GO) return ctx.navigateTo(SYSTEM_GO[id]);
  if (id in CATEGORY_GO) {
    if (ctx.inboxViewMode() === 'split') await ctx.navigateTo('inbox', { category: CATEGORY_GO[id] });
    return;
  }
  if (id in RAISE) return ctx.raise(RAISE[id]);
  const open = ctx.openThreadId();
  switch (id) {
    case 'nav.next':
      return step(ctx, 1);
    case 'nav.prev':
      return step(ctx, -1);
    case 'nav.open': {
      const list = ctx.threads();
      if (open === null && list.length > 0) await ctx.openThread(list[0].id);
      return;
    }
    case 'nav.escape':
      if (ctx.composerOpen()) ctx.closeComposer();
      else if (ctx.selection().length > 0) ctx.clearSelection();
      else if (open !== null) await ctx.closeThread();
      return;
    case 'action.compose':
      return ctx.openComposer();
    case 'action.reply':
    case 'action.replyAll':
    case 'action.forward':
      if (open === null) return;
      return ctx.raise('tamsel-inline-reply', {
        mode: id === 'action.reply' ? ctx.defaultReplyMode() : id === 'action.replyAll' ? 'replyAll' : 'forward',
      });
    case 'action.archive':
      return eachTarget(ctx, (accountId, threadId) => ctx.engines.archiveThread(accountId, threadId));
    case 'action.delete':
      return deleteAction(ctx);
    case 'action.star': {
      const thread = openListed(ctx);
      if (thread) await ctx.engines.starThread(thread.accountId, thread.id, !thread.isStarred);
      return;
    }
    case 'action.spam': {
      const isSpam = ctx.view() !== 'spam';
      return eachTarget(ctx, (accountId, threadId) => ctx.engines.spamThread(accountId, threadId, isSpam));
    }
    case 'action.pin':
      return pinAction(ctx);
    case 'action.mute':
      return muteAction(ctx);
    case 'action.unsubscribe':
      return unsubscribeAction(ctx);
    case 'action.selectAll':
      return ctx.selectAll();
    case 'action.selectFromHere':
      return ctx.selectFromHere();
    case 'action.createTaskFromEmail':
      if (open !== null) ctx.raise('tamsel-extract-task', { threadId: open });
      return;
    case 'action.moveToFolder': {
      const threadIds = targets(ctx);
      if (threadIds.length > 0) ctx.raise('tamsel-move-to-folder', { threadIds });
      return;
    }
    case 'app.toggleSidebar':
      return ctx.toggleSidebar();
    case 'app.syncFolder': {
      const active = ctx.activeAccountId();
      if (active === null) return;
      ctx.setSyncingFolder(ctx.view());
      return ctx.triggerSync([active]);
    }
    default:
      // app.send, nav.msgNext, nav.msgPrev: the key only loses its default.
      return;
  }
}
