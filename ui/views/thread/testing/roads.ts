// The roads by which a user reaches one mail action, each through the
// function the UI itself calls: the thread toolbar and the thread menu (both
// call the thread commands), the keys (the shortcut dispatcher with the
// frame's engines as the start-up wires them), the bulk bar and a drop onto
// the sidebar. Tests drive an action down each road and compare outcomes.
import { getGmailClient } from '../../../providers/hosted/gmailClient';
import { engines, type FrameEngines } from '../../../frame/engines';
import { runShortcutAction, type ActionContext } from '../../../frame/keys/shortcutActions';
import { frameActions } from '../../../frame/startup/frameActions';
import { useThreadStore } from '../../../store/threadStore';
import { archiveThread, spamThread } from '../../../providers/emailActions';
import { applyThreadDrop } from '../../dnd/applyDrop';
import { runBulkAction } from '../../list/BulkBar';
import { deleteAccountThreadDrafts, type HostedDraftClient } from '../../safety/drafts';
import { installViewHooks } from '../../hooks';
import { deleteThreadInView, moveThreadTo, type MoveTarget } from '../threadCommands';

export type Road = 'toolbar' | 'keys' | 'bulk' | 'drop';

// As the start-up wires them (the frame's shorthands, drafts deletion by
// the account's kind).
const deleteThreadDrafts = (accountId: string, threadId: string) =>
  deleteAccountThreadDrafts(accountId, threadId, async (id) => (await getGmailClient(id)) as unknown as HostedDraftClient);

export function wireRoads(): void {
  installViewHooks({ deleteThreadDrafts });
}

const frameEngines = (): FrameEngines => ({ ...engines, ...frameActions, deleteThreadDrafts });

// The dispatcher's context with the open thread in a view; what the
// actions under test do not use does nothing.
function keys(view: string, accountId: string, threadId: string): ActionContext {
  const none = async () => {};
  const store = () => useThreadStore.getState();
  const ctx: ActionContext = {
    threads: () => store().threads,
    selection: () => [],
    openThreadId: () => threadId,
    activeAccountId: () => accountId,
    view: () => view,
    inboxViewMode: () => 'unified',
    defaultReplyMode: () => 'reply',
    composerOpen: () => false,
    openComposer: () => {},
    closeComposer: () => {},
    clearSelection: () => {},
    selectAll: () => {},
    selectFromHere: () => {},
    updateThread: (id, changes) => store().updateThread(id, changes),
    removeThread: (id) => store().removeThread(id),
    navigateTo: none,
    openThread: none,
    closeThread: none,
    raise: () => {},
    toggleSidebar: () => {},
    setSyncingFolder: () => {},
    setPinned: none,
    setMuted: none,
    openUrl: none,
    confirm: () => true,
    triggerSync: none,
    engines: frameEngines(),
  };
  return ctx;
}

// A key whose action rejects (the frame's shorthands throw the executor's
// failure) is logged by the key handler; here it is only kept from failing
// the test, as the outcome is read from the server and the store.
const quietly = async (run: Promise<void>) => {
  try {
    await run;
  } catch {
    // The outcome is what the test reads.
  }
};

export async function deleteBy(road: Road, view: string, accountId: string, threadId: string): Promise<void> {
  if (road === 'toolbar') return deleteThreadInView(view, accountId, threadId);
  if (road === 'keys') return quietly(runShortcutAction('action.delete', keys(view, accountId, threadId)));
  if (road === 'bulk') return runBulkAction('delete', accountId, view, [threadId]);
  await applyThreadDrop(accountId, 'trash', view, [threadId]);
}

export async function archiveBy(road: Road, view: string, accountId: string, threadId: string): Promise<void> {
  if (road === 'toolbar') return void (await archiveThread(accountId, threadId, []));
  if (road === 'keys') return quietly(runShortcutAction('action.archive', keys(view, accountId, threadId)));
  if (road === 'bulk') return runBulkAction('archive', accountId, view, [threadId]);
  throw new Error('archive has no drop target');
}

export async function spamBy(road: Road, view: string, accountId: string, threadId: string): Promise<void> {
  if (road === 'toolbar') return void (await spamThread(accountId, threadId, [], view !== 'spam'));
  if (road === 'keys') return quietly(runShortcutAction('action.spam', keys(view, accountId, threadId)));
  if (road === 'bulk') return runBulkAction('spam', accountId, view, [threadId]);
  await applyThreadDrop(accountId, 'spam', view, [threadId]);
}

// The move dialog and the thread menu's "Move to" call moveThreadTo; a drop
// names the target's view id.
export async function moveBy(road: 'toolbar' | 'drop', view: string, accountId: string, threadId: string, target: MoveTarget) {
  if (road === 'toolbar') return moveThreadTo(accountId, threadId, target);
  await applyThreadDrop(accountId, target.id, view, [threadId]);
}
