// The thread actions that the toolbar, the thread menu and the move dialog
// share. Each acts on the whole thread (no message ids), updates the list
// entry first where the view owns the flag, and leaves failures of the
// executor to the executor.
import {
  addThreadLabel,
  archiveThread,
  markThreadRead,
  moveThread,
  permanentDeleteThread,
  removeThreadLabel,
  spamThread,
  starThread,
  trashThread,
} from '../../providers/emailActions';
import { getLabelFolderPath } from '../../store/threadActions';
import { muteThread, pinThread, unmuteThread, unpinThread } from '../../store/threads';
import { useThreadStore } from '../../store/threadStore';
import { useAccountStore } from '../../store/accountStore';
import { viewHooks } from '../hooks';

export { archiveThread, markThreadRead, spamThread, starThread, trashThread };

const providerOf = (accountId: string) => useAccountStore.getState().accounts.find((a) => a.id === accountId)?.provider ?? null;

// Delete as the view means it: for good in Trash (the executor removes the
// local rows once the server has), the thread's drafts in Drafts (on the
// server first, for every kind of account), else to Trash.
export async function deleteThreadInView(view: string, accountId: string, threadId: string): Promise<void> {
  if (view === 'trash') {
    await permanentDeleteThread(accountId, threadId, []);
    return;
  }
  if (view === 'drafts') {
    const deleteDrafts = viewHooks.deleteThreadDrafts;
    if (!deleteDrafts) return;
    try {
      await deleteDrafts(accountId, threadId);
      useThreadStore.getState().removeThread(threadId);
    } catch (error) {
      console.error('Failed to delete drafts:', error);
    }
    return;
  }
  await trashThread(accountId, threadId, []);
}

export async function setPinned(accountId: string, threadId: string, pinned: boolean): Promise<void> {
  const store = useThreadStore.getState();
  store.updateThread(threadId, { isPinned: pinned });
  try {
    await (pinned ? pinThread : unpinThread)(accountId, threadId);
  } catch (error) {
    useThreadStore.getState().updateThread(threadId, { isPinned: !pinned });
    console.error('Failed to toggle pin:', error);
  }
}

export async function setMuted(accountId: string, threadId: string, muted: boolean): Promise<void> {
  const store = useThreadStore.getState();
  if (muted) {
    store.updateThread(threadId, { isMuted: true });
    try {
      await muteThread(accountId, threadId);
      await archiveThread(accountId, threadId, []);
    } catch (error) {
      console.error('Failed to mute:', error);
      await unmuteThread(accountId, threadId).catch(() => {});
      useThreadStore.getState().updateThread(threadId, { isMuted: false });
    }
    return;
  }
  store.updateThread(threadId, { isMuted: false });
  try {
    await unmuteThread(accountId, threadId);
  } catch (error) {
    console.error('Failed to unmute:', error);
    useThreadStore.getState().updateThread(threadId, { isMuted: true });
  }
}

export async function toggleThreadLabel(accountId: string, threadId: string, labelId: string): Promise<void> {
  const entry = useThreadStore.getState().threadMap.get(threadId);
  if (!entry) return;
  if (entry.labelIds.includes(labelId)) {
    await removeThreadLabel(accountId, threadId, labelId);
    useThreadStore.getState().updateThread(threadId, { labelIds: entry.labelIds.filter((l) => l !== labelId) });
  } else {
    await addThreadLabel(accountId, threadId, labelId);
    useThreadStore.getState().updateThread(threadId, { labelIds: [...entry.labelIds, labelId] });
  }
}

export const ARCHIVE_TARGET = '__archive__';

export type MoveTarget = { type: 'system'; id: string; label: string } | { type: 'label'; id: string; label: string };

// Moves one thread to a system target or a user label. An IMAP account moves
// the messages to the label's folder by its server path, not by the label id.
export async function moveThreadTo(accountId: string, threadId: string, target: MoveTarget): Promise<void> {
  const imap = providerOf(accountId) === 'imap';
  if (target.type === 'system') {
    if (target.id === ARCHIVE_TARGET) await archiveThread(accountId, threadId, []);
    else if (target.id === 'TRASH') await trashThread(accountId, threadId, []);
    else if (target.id === 'SPAM') await spamThread(accountId, threadId, [], true);
    else if (target.id === 'INBOX') {
      if (imap) await moveThread(accountId, threadId, [], 'INBOX');
      else await addThreadLabel(accountId, threadId, 'INBOX');
    }
    return;
  }
  if (imap) {
    const path = await getLabelFolderPath(accountId, target.id);
    if (path === null) throw new Error(`moveThreadTo: no folder for label ${target.id}`);
    await moveThread(accountId, threadId, [], path);
    return;
  }
  await addThreadLabel(accountId, threadId, target.id);
  if (useThreadStore.getState().threadMap.get(threadId)?.labelIds.includes('INBOX')) {
    await removeThreadLabel(accountId, threadId, 'INBOX');
  }
}
