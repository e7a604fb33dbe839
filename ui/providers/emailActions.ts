// The one road of every mail change: the thread list on screen first, then
// the local store, then the account's provider; offline, or after a failure
// that may pass, the action waits in the offline queue for the replay.
import { getAccount } from '../store/accounts';
import {
  addThreadLabel as addLabelRow,
  deleteMessagesById,
  getFolderLabelId,
  getLabelFolderPath,
  getThreadMessageIds,
  removeThreadLabel as removeLabelRow,
  setThreadFlag,
} from '../store/threadActions';
import { useThreadStore } from '../store/threadStore';
import { deleteThreadRow, getThreadById, getThreadLabelIds, setThreadLabels } from '../store/threads';
import { getEmailProvider } from './emailProvider';
import { classifyError, errorText } from './errorClasses';
import { groupByFolder, parseImapMessageId, ROLE_FOLDERS } from './imap/imapProvider';
import { getRoleFolderPath } from './imap/imapFolderMapping';
import { enqueuePendingOperation, type PendingOperationType } from './offlineQueue';

export { classifyError, friendlyConnectionError, type ClassifiedError } from './errorClasses';

type ThreadAction<T extends string, P = object> = { type: T; threadId: string; messageIds: string[] } & P;

export type EmailAction =
  | ThreadAction<'archive'>
  | ThreadAction<'trash'>
  | ThreadAction<'permanentDelete'>
  | ThreadAction<'markRead', { read: boolean }>
  | ThreadAction<'star', { starred: boolean }>
  | ThreadAction<'spam', { isSpam: boolean }>
  | ThreadAction<'moveToFolder', { folderPath: string }>
  | { type: 'addLabel'; threadId: string; labelId: string }
  | { type: 'removeLabel'; threadId: string; labelId: string }
  | { type: 'sendMessage'; rawBase64Url: string; threadId?: string | null }
  | { type: 'createDraft'; rawBase64Url: string; threadId?: string | null }
  | { type: 'updateDraft'; draftId: string; rawBase64Url: string; threadId?: string | null }
  | { type: 'deleteDraft'; draftId: string };

export interface EmailActionResult {
  success: boolean;
  queued?: boolean;
  data?: unknown;
  error?: string;
}

// What the executor needs of the window it runs in; the frame installs the
// real ones (the UI store's online flag, the router).
export interface ActionEnvironment {
  isOnline(): boolean;
  currentThreadId(): string | null;
  // The label of the view the user acts in (INBOX, a folder's label, ""
  // for a view that is no folder), or null outside the mail page.
  shownLabel(): string | null;
  openThread(threadId: string): void;
  // Starts a pass of these accounts; failures are the caller's to ignore.
  triggerSync(accountIds: string[]): Promise<void>;
  setPendingOpsCount(count: number): void;
  // A desktop notification; failures are ignored.
  notify(title: string, body: string): Promise<void> | void;
}

const environment: ActionEnvironment = {
  isOnline: () => (typeof navigator === 'undefined' ? true : navigator.onLine !== false),
  currentThreadId: () => null,
  shownLabel: () => null,
  openThread: () => {},
  triggerSync: async (accountIds) => (await import('./syncManager')).triggerSync(accountIds),
  setPendingOpsCount: () => {},
  notify: () => {},
};

export const actionEnvironment = (): Readonly<ActionEnvironment> => environment;

export function setActionEnvironment(parts: Partial<ActionEnvironment>): () => void {
  const previous = { ...environment };
  Object.assign(environment, parts);
  return () => Object.assign(environment, previous);
}

const REMOVING = new Set<EmailAction['type']>(['archive', 'trash', 'permanentDelete', 'spam', 'moveToFolder']);
const WITH_MESSAGES = new Set<EmailAction['type']>([...REMOVING, 'markRead', 'star']);
const MOVES = new Set<EmailAction['type']>(['archive', 'trash', 'spam', 'moveToFolder']);

const hasMessages = (a: EmailAction): a is Extract<EmailAction, { messageIds: string[] }> => WITH_MESSAGES.has(a.type);

function pickNextThread(threadId: string): string | null {
  if (environment.currentThreadId() !== threadId) return null;
  const { threads } = useThreadStore.getState();
  const at = threads.findIndex((t) => t.id === threadId);
  if (at < 0) return null;
  return threads[at + 1]?.id ?? threads[at - 1]?.id ?? null;
}

function applyOptimisticUpdate(action: EmailAction): void {
  const store = useThreadStore.getState();
  if (REMOVING.has(action.type) && 'threadId' in action && action.threadId) {
    const next = pickNextThread(action.threadId);
    store.removeThread(action.threadId);
    if (next) environment.openThread(next);
  } else if (action.type === 'markRead') {
    store.updateThread(action.threadId, { isRead: action.read });
  } else if (action.type === 'star') {
    store.updateThread(action.threadId, { isStarred: action.starred });
  }
}

function rollbackOptimisticUpdate(action: EmailAction): void {
  const store = useThreadStore.getState();
  if (action.type === 'markRead') store.updateThread(action.threadId, { isRead: !action.read });
  else if (action.type === 'star') store.updateThread(action.threadId, { isStarred: !action.starred });
}

async function applyLocalActionUpdate(accountId: string, action: EmailAction): Promise<void> {
  switch (action.type) {
    case 'archive':
      await removeLabelRow(accountId, action.threadId, 'INBOX');
      return;
    case 'trash':
      await removeLabelRow(accountId, action.threadId, 'INBOX');
      await addLabelRow(accountId, action.threadId, 'TRASH');
      return;
    case 'permanentDelete':
      await deleteThreadRow(accountId, action.threadId);
      return;
    case 'markRead':
      await setThreadFlag('is_read', accountId, action.threadId, action.read);
      return;
    case 'star':
      await setThreadFlag('is_starred', accountId, action.threadId, action.starred);
      if (action.starred) await addLabelRow(accountId, action.threadId, 'STARRED');
      else await removeLabelRow(accountId, action.threadId, 'STARRED');
      return;
    case 'spam':
      await removeLabelRow(accountId, action.threadId, action.isSpam ? 'INBOX' : 'SPAM');
      await addLabelRow(accountId, action.threadId, action.isSpam ? 'SPAM' : 'INBOX');
      return;
    case 'addLabel':
      await addLabelRow(accountId, action.threadId, action.labelId);
      return;
    case 'removeLabel':
      await removeLabelRow(accountId, action.threadId, action.labelId);
      return;
    default:
      return;
  }
}

export function getActionResourceId(action: EmailAction): string {
  if ('threadId' in action && action.threadId) return action.threadId;
  if ('draftId' in action) return action.draftId;
  return crypto.randomUUID();
}

export function getActionParams(action: EmailAction): Record<string, unknown> {
  const { type: _type, ...params } = action;
  return params;
}

async function executeOnProvider(accountId: string, action: EmailAction): Promise<unknown> {
  const provider = await getEmailProvider(accountId);
  switch (action.type) {
    case 'archive':
      return provider.archive(action.threadId, action.messageIds);
    case 'trash':
      return provider.trash(action.threadId, action.messageIds);
    case 'permanentDelete':
      return provider.permanentDelete(action.threadId, action.messageIds);
    case 'markRead':
      return provider.markRead(action.threadId, action.messageIds, action.read);
    case 'star':
      return provider.star(action.threadId, action.messageIds, action.starred);
    case 'spam':
      return provider.spam(action.threadId, action.messageIds, action.isSpam);
    case 'moveToFolder':
      return provider.moveToFolder(action.threadId, action.messageIds, action.folderPath);
    case 'addLabel':
      return provider.addLabel(action.threadId, action.labelId);
    case 'removeLabel':
      return provider.removeLabel(action.threadId, action.labelId);
    case 'sendMessage':
      return provider.sendMessage(action.rawBase64Url, action.threadId);
    case 'createDraft':
      return provider.createDraft(action.rawBase64Url, action.threadId);
    case 'updateDraft':
      return provider.updateDraft(action.draftId, action.rawBase64Url, action.threadId);
    case 'deleteDraft':
      return provider.deleteDraft(action.draftId);
  }
}

const roleFolder = async (accountId: string, role: keyof typeof ROLE_FOLDERS): Promise<string> =>
  (await getRoleFolderPath(accountId, ROLE_FOLDERS[role][0])) ?? ROLE_FOLDERS[role][1];

// The folders whose copies an IMAP move takes, as labels would: archive the
// inbox's and the shown folder's, spam and a move the shown folder's, "not
// spam" the junk folder's. From a view that is no folder (starred, all) a
// move or spam takes every copy but those of Trash and Junk, archive only
// the inbox's. Null: every folder. Sent and Drafts are never taken (the
// user's own replies and drafts stay where they are); trash, delete and the
// flags take every copy.
async function sourceFolders(accountId: string, action: EmailAction): Promise<{ take: Set<string> | null; skip: Set<string> }> {
  const skip = new Set<string>();
  if (action.type !== 'archive' && action.type !== 'spam' && action.type !== 'moveToFolder') return { take: null, skip };
  skip.add(await roleFolder(accountId, 'sent'));
  skip.add(await roleFolder(accountId, 'drafts'));
  if (action.type === 'spam' && !action.isSpam) return { take: new Set([await roleFolder(accountId, 'spam')]), skip };
  const shown = environment.shownLabel();
  const shownFolder = !shown ? null : shown === 'INBOX' ? 'INBOX' : await getLabelFolderPath(accountId, shown);
  if (action.type === 'archive') return { take: new Set(shownFolder ? ['INBOX', shownFolder] : ['INBOX']), skip };
  if (shownFolder) return { take: new Set([shownFolder]), skip };
  skip.add(await roleFolder(accountId, 'trash'));
  skip.add(await roleFolder(accountId, 'spam'));
  return { take: null, skip };
}

// An empty list means the whole thread: on an IMAP account the ids stored
// for it now, of the folders the action takes, so the queue row names the
// messages the user meant. A hosted account acts on the thread itself.
async function fillMessageIds(accountId: string, action: EmailAction): Promise<EmailAction> {
  if (!hasMessages(action) || action.messageIds.length > 0) return action;
  try {
    if (!(await isImapAccount(accountId))) return action;
    const { take, skip } = await sourceFolders(accountId, action);
    const prefix = `imap-${accountId}-`;
    const messageIds = (await getThreadMessageIds(accountId, action.threadId)).filter((id) => {
      const folder = parseImapMessageId(id, prefix)?.folder;
      if (folder === undefined) return true;
      return !skip.has(folder) && (take === null || take.has(folder));
    });
    return { ...action, messageIds };
  } catch (error) {
    console.warn('Local DB update failed:', error);
    return action;
  }
}

const isImapAccount = async (accountId: string): Promise<boolean> =>
  (await getAccount(accountId))?.provider === 'imap';

// On an IMAP account a label stands for a folder or a flag: a change that an
// action expresses becomes that action, so it reaches the server. A removal
// of a folder's label that no action expresses changes nothing (null): the
// messages stay in that folder on the server, so they stay in it here. A
// label of our own stays a local change.
async function asImapAction(accountId: string, action: EmailAction): Promise<EmailAction | null> {
  if (action.type !== 'addLabel' && action.type !== 'removeLabel') return action;
  const added = action.type === 'addLabel';
  const base = { threadId: action.threadId, messageIds: [] as string[] };
  switch (action.labelId) {
    case 'STARRED':
      return { type: 'star', ...base, starred: added };
    case 'UNREAD':
      return { type: 'markRead', ...base, read: !added };
    case 'TRASH':
      return added ? { type: 'trash', ...base } : null;
    case 'SPAM':
      return added ? { type: 'spam', ...base, isSpam: true } : null;
    case 'archive':
      return added ? { type: 'archive', ...base } : null;
    default: {
      const folder = action.labelId === 'INBOX' ? 'INBOX' : await getLabelFolderPath(accountId, action.labelId);
      if (!added) return folder ? null : action;
      return folder ? { type: 'moveToFolder', ...base, folderPath: folder } : action;
    }
  }
}

interface Snapshot {
  labels: string[];
  isRead: boolean;
  isStarred: boolean;
}

async function takeSnapshot(accountId: string, action: EmailAction): Promise<Snapshot | null> {
  if (!('threadId' in action) || !action.threadId || action.type === 'sendMessage') return null;
  if (action.type === 'createDraft' || action.type === 'updateDraft') return null;
  try {
    const thread = await getThreadById(accountId, action.threadId);
    if (!thread) return null;
    const labels = await getThreadLabelIds(accountId, action.threadId);
    return { labels, isRead: thread.is_read === 1, isStarred: thread.is_starred === 1 };
  } catch {
    return null;
  }
}

async function restoreSnapshot(accountId: string, threadId: string, snapshot: Snapshot): Promise<void> {
  try {
    await setThreadLabels(accountId, threadId, snapshot.labels);
    await setThreadFlag('is_read', accountId, threadId, snapshot.isRead);
    await setThreadFlag('is_starred', accountId, threadId, snapshot.isStarred);
  } catch (error) {
    console.warn('Local DB rollback failed:', error);
  }
}

// The folder a move sends messages to, as the provider picks it.
async function moveTarget(accountId: string, action: EmailAction): Promise<string | null> {
  const role = (r: keyof typeof ROLE_FOLDERS) => roleFolder(accountId, r);
  switch (action.type) {
    case 'archive':
      return role('archive');
    case 'trash':
      return role('trash');
    case 'spam':
      return action.isSpam ? role('spam') : 'INBOX';
    case 'moveToFolder':
      return action.folderPath;
    default:
      return null;
  }
}

// An IMAP move gives the moved messages new ids in the target folder, which
// the next pass stores. The rows of the old ids go now, and the thread
// trades the labels of the folders it left for the target's, so the store
// never shows a message twice or in a folder it has left.
async function afterImapMove(accountId: string, action: EmailAction): Promise<void> {
  if (!MOVES.has(action.type) || !hasMessages(action)) return;
  const target = await moveTarget(accountId, action);
  if (target === null) return;
  const prefix = `imap-${accountId}-`;
  const moved = action.messageIds.filter((id) => {
    const [group] = groupByFolder([id], prefix);
    return group !== undefined && group.folder !== target;
  });
  if (moved.length === 0) return;
  const left = new Set(groupByFolder(moved, prefix).map((g) => g.folder));
  await deleteMessagesById(accountId, moved);
  const remaining = new Set(groupByFolder(await getThreadMessageIds(accountId, action.threadId), prefix).map((g) => g.folder));
  for (const folder of left) {
    if (remaining.has(folder)) continue;
    const label = folder === 'INBOX' ? 'INBOX' : await getFolderLabelId(accountId, folder);
    if (label) await removeLabelRow(accountId, action.threadId, label);
  }
  const targetLabel = target === 'INBOX' ? 'INBOX' : await getFolderLabelId(accountId, target);
  if (targetLabel) await addLabelRow(accountId, action.threadId, targetLabel);
  environment.triggerSync([accountId]).catch(() => {});
}

async function enqueue(accountId: string, action: EmailAction): Promise<EmailActionResult> {
  await enqueuePendingOperation(
    accountId,
    action.type as PendingOperationType,
    getActionResourceId(action),
    getActionParams(action),
  );
  return { success: true, queued: true };
}

async function localStep(accountId: string, action: EmailAction): Promise<void> {
  try {
    await applyLocalActionUpdate(accountId, action);
  } catch (error) {
    console.warn('Local DB update failed:', error);
  }
}

export async function executeEmailAction(accountId: string, requested: EmailAction): Promise<EmailActionResult> {
  let action = requested;
  try {
    if (await isImapAccount(accountId)) {
      const expressed = await asImapAction(accountId, action);
      if (expressed === null) return { success: true };
      action = expressed;
    }
  } catch (error) {
    console.warn('Local DB update failed:', error);
  }
  action = await fillMessageIds(accountId, action);
  const snapshot = await takeSnapshot(accountId, action);
  applyOptimisticUpdate(action);
  // A permanent delete removes the local rows only once the server has
  // deleted the messages, live or by the replay: a refusal, or a deletion
  // cut short that waits in the queue, must not lose mail the server still
  // holds.
  if (action.type !== 'permanentDelete') await localStep(accountId, action);

  if (!environment.isOnline()) return enqueue(accountId, action);

  let data: unknown;
  try {
    data = await executeOnProvider(accountId, action);
  } catch (error) {
    const classified = classifyError(error);
    if (classified.isRetryable) return enqueue(accountId, action);
    rollbackOptimisticUpdate(action);
    if (snapshot && 'threadId' in action && action.threadId) await restoreSnapshot(accountId, action.threadId, snapshot);
    console.error(`Email action ${action.type} failed permanently:`, error);
    return { success: false, error: classified.message };
  }
  if (action.type === 'permanentDelete') await localStep(accountId, action);
  try {
    if (await isImapAccount(accountId)) await afterImapMove(accountId, action);
  } catch (error) {
    console.warn('Local DB update failed:', error);
  }
  return data === undefined ? { success: true } : { success: true, data };
}

// The replay's way: the provider call alone (the screen and the store
// changed when the action was taken), then what waited for the server: the
// rows of a permanent delete, and for an IMAP move the same clean-up as a
// live one. Rejects with the provider's error.
export async function executeQueuedAction(
  accountId: string,
  operationType: string,
  params: Record<string, unknown>,
): Promise<void> {
  const action = { ...params, type: operationType } as EmailAction;
  await executeOnProvider(accountId, action);
  if (action.type === 'permanentDelete') await localStep(accountId, action);
  try {
    if (await isImapAccount(accountId)) await afterImapMove(accountId, action);
  } catch (error) {
    console.warn('Local DB update failed:', error);
  }
}

const raiseSyncDone = () => {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('tamsel-sync-done'));
};

export const archiveThread = (accountId: string, threadId: string, messageIds: string[] = []) =>
  executeEmailAction(accountId, { type: 'archive', threadId, messageIds });
export const trashThread = (accountId: string, threadId: string, messageIds: string[] = []) =>
  executeEmailAction(accountId, { type: 'trash', threadId, messageIds });
export const permanentDeleteThread = (accountId: string, threadId: string, messageIds: string[] = []) =>
  executeEmailAction(accountId, { type: 'permanentDelete', threadId, messageIds });
export const markThreadRead = (accountId: string, threadId: string, messageIds: string[], read: boolean) =>
  executeEmailAction(accountId, { type: 'markRead', threadId, messageIds, read });
export const starThread = (accountId: string, threadId: string, messageIds: string[], starred: boolean) =>
  executeEmailAction(accountId, { type: 'star', threadId, messageIds, starred });
export const spamThread = (accountId: string, threadId: string, messageIds: string[], isSpam: boolean) =>
  executeEmailAction(accountId, { type: 'spam', threadId, messageIds, isSpam });
export const moveThread = (accountId: string, threadId: string, messageIds: string[], folderPath: string) =>
  executeEmailAction(accountId, { type: 'moveToFolder', threadId, messageIds, folderPath });
export const addThreadLabel = (accountId: string, threadId: string, labelId: string) =>
  executeEmailAction(accountId, { type: 'addLabel', threadId, labelId });
export const removeThreadLabel = (accountId: string, threadId: string, labelId: string) =>
  executeEmailAction(accountId, { type: 'removeLabel', threadId, labelId });

export async function sendEmail(accountId: string, rawBase64Url: string, threadId?: string | null) {
  const result = await executeEmailAction(accountId, { type: 'sendMessage', rawBase64Url, threadId: threadId ?? null });
  if (result.success) {
    raiseSyncDone();
    environment.triggerSync([accountId]).catch(() => {});
  }
  return result;
}

export const createDraft = (accountId: string, rawBase64Url: string, threadId?: string | null) =>
  executeEmailAction(accountId, { type: 'createDraft', rawBase64Url, threadId: threadId ?? null });
export const updateDraft = (accountId: string, draftId: string, rawBase64Url: string, threadId?: string | null) =>
  executeEmailAction(accountId, { type: 'updateDraft', draftId, rawBase64Url, threadId: threadId ?? null });
export const deleteDraft = (accountId: string, draftId: string) =>
  executeEmailAction(accountId, { type: 'deleteDraft', draftId });

export { errorText };
