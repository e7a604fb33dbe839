// Quick steps (quick_steps): a named chain of thread actions run in one go
// on the selected threads, each action over all threads before the next.
import { nowMs } from '../providers/clock';
import * as mail from '../providers/emailActions';
import { dbOf } from '../store/handle';
import { useThreadStore } from '../store/threadStore';
import { pinThread, unpinThread } from '../store/threads';
import type { SqlHandle } from '../store/types';
import { buildDynamicUpdate, type ColumnValue } from '../store/utils';
import { isInboxCategory, setThreadCategory } from './categories';
import { snoozeThread } from './snooze';

export type QuickStepActionType =
  | 'archive'
  | 'trash'
  | 'markRead'
  | 'markUnread'
  | 'star'
  | 'unstar'
  | 'pin'
  | 'unpin'
  | 'applyLabel'
  | 'removeLabel'
  | 'moveToCategory'
  | 'reply'
  | 'replyAll'
  | 'forward'
  | 'snooze'
  | 'spam'
  | 'notSpam';

export interface QuickStepActionConfig {
  type: string;
  params?: { labelId?: string; category?: string; snoozeDuration?: number };
}

export interface QuickStepActionInfo {
  type: QuickStepActionType;
  label: string;
  icon: string;
  requiresParams: boolean;
  removesFromView: boolean;
}

const action = (type: QuickStepActionType, label: string, icon: string, requiresParams = false, removesFromView = false) => ({
  type,
  label,
  icon,
  requiresParams,
  removesFromView,
});

export const QUICK_STEP_ACTIONS: readonly QuickStepActionInfo[] = [
  action('archive', 'Archive', 'Archive', false, true),
  action('trash', 'Trash', 'Trash2', false, true),
  action('markRead', 'Mark as Read', 'MailOpen'),
  action('markUnread', 'Mark as Unread', 'Mail'),
  action('star', 'Star', 'Star'),
  action('unstar', 'Remove Star', 'Star'),
  action('pin', 'Pin', 'Pin'),
  action('unpin', 'Unpin', 'Pin'),
  action('applyLabel', 'Apply Label', 'Tag', true),
  action('removeLabel', 'Remove Label', 'Tag', true),
  action('moveToCategory', 'Move to Category', 'Layers', true),
  action('reply', 'Reply', 'Reply'),
  action('replyAll', 'Reply All', 'ReplyAll'),
  action('forward', 'Forward', 'Forward'),
  action('snooze', 'Snooze', 'Clock', true, true),
  action('spam', 'Report Spam', 'Ban', false, true),
  action('notSpam', 'Not Spam', 'Ban', false, true),
];

export interface QuickStepRow {
  id: string;
  account_id: string;
  name: string;
  description: string | null;
  shortcut: string | null;
  actions_json: string;
  icon: string | null;
  is_enabled: number;
  continue_on_error: number;
  sort_order: number;
  created_at: number;
}

export interface QuickStep {
  id: string;
  accountId: string;
  name: string;
  description: string | null;
  shortcut: string | null;
  actions: QuickStepActionConfig[];
  icon: string | null;
  isEnabled: boolean;
  continueOnError: boolean;
  sortOrder: number;
  createdAt: number;
}

export interface QuickStepResult {
  success: boolean;
  completedActions: number;
  totalActions: number;
  error?: string;
  failedActionIndex?: number;
}

export interface NewQuickStep {
  accountId: string;
  name: string;
  actions: QuickStepActionConfig[];
  description?: string | null;
  shortcut?: string | null;
  icon?: string | null;
  isEnabled?: boolean;
  continueOnError?: boolean;
}

export type QuickStepUpdate = Partial<Omit<NewQuickStep, 'accountId'>>;

const ORDER = 'ORDER BY sort_order, created_at, rowid';

export async function getQuickSteps(accountId: string, on?: SqlHandle): Promise<QuickStepRow[]> {
  return (await dbOf(on)).select<QuickStepRow>(`SELECT * FROM quick_steps WHERE account_id = $1 ${ORDER}`, [accountId]);
}

export async function getEnabledQuickSteps(accountId: string, on?: SqlHandle): Promise<QuickStepRow[]> {
  return (await dbOf(on)).select<QuickStepRow>(`SELECT * FROM quick_steps WHERE account_id = $1 AND is_enabled = 1 ${ORDER}`, [
    accountId,
  ]);
}

export async function insertQuickStep(step: NewQuickStep, on?: SqlHandle): Promise<string> {
  const id = crypto.randomUUID();
  await (await dbOf(on)).execute(
    `INSERT INTO quick_steps (id, account_id, name, description, shortcut, actions_json, icon, is_enabled, continue_on_error)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)`,
    [
      id,
      step.accountId,
      step.name,
      step.description ?? null,
      step.shortcut ?? null,
      JSON.stringify(step.actions),
      step.icon ?? null,
      step.isEnabled === false ? 0 : 1,
      step.continueOnError === true ? 1 : 0,
    ],
  );
  return id;
}

export async function updateQuickStep(id: string, update: QuickStepUpdate, on?: SqlHandle): Promise<void> {
  const pairs: ColumnValue[] = [];
  if (update.name !== undefined) pairs.push(['name', update.name]);
  if (update.description !== undefined) pairs.push(['description', update.description]);
  if (update.shortcut !== undefined) pairs.push(['shortcut', update.shortcut]);
  if (update.actions !== undefined) pairs.push(['actions_json', JSON.stringify(update.actions)]);
  if (update.icon !== undefined) pairs.push(['icon', update.icon]);
  if (update.isEnabled !== undefined) pairs.push(['is_enabled', update.isEnabled ? 1 : 0]);
  if (update.continueOnError !== undefined) pairs.push(['continue_on_error', update.continueOnError ? 1 : 0]);
  const statement = buildDynamicUpdate('quick_steps', 'id', id, pairs);
  if (statement) await (await dbOf(on)).execute(statement.sql, statement.params);
}

export async function deleteQuickStep(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM quick_steps WHERE id = $1', [id]);
}

export function parseQuickStepActions(json: string): QuickStepActionConfig[] {
  try {
    const value: unknown = JSON.parse(json);
    if (!Array.isArray(value)) return [];
    return value.filter(
      (a): a is QuickStepActionConfig => typeof a === 'object' && a !== null && typeof (a as { type?: unknown }).type === 'string',
    );
  } catch {
    return [];
  }
}

export function quickStepFromRow(row: QuickStepRow): QuickStep {
  return {
    id: row.id,
    accountId: row.account_id,
    name: row.name,
    description: row.description,
    shortcut: row.shortcut,
    actions: parseQuickStepActions(row.actions_json),
    icon: row.icon,
    isEnabled: row.is_enabled === 1,
    continueOnError: row.continue_on_error === 1,
    sortOrder: row.sort_order,
    createdAt: row.created_at,
  };
}

// What the actions reach outside this module; tests put their own in place.
export interface QuickStepEnvironment {
  mail: Pick<
    typeof mail,
    'archiveThread' | 'trashThread' | 'markThreadRead' | 'starThread' | 'spamThread' | 'addThreadLabel' | 'removeThreadLabel'
  >;
  pinThread(accountId: string, threadId: string): Promise<void>;
  unpinThread(accountId: string, threadId: string): Promise<void>;
  setThreadCategory(accountId: string, threadId: string, category: string, manual: boolean): Promise<void>;
  snoozeThread(accountId: string, threadId: string, until: number): Promise<void>;
  selectThread(threadId: string): void;
  raise(name: string, detail?: unknown): void;
}

const raise = (name: string, detail?: unknown) => {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
};

export const defaultQuickStepEnvironment: QuickStepEnvironment = {
  mail,
  pinThread: (a, t) => pinThread(a, t),
  unpinThread: (a, t) => unpinThread(a, t),
  setThreadCategory: (a, t, c, m) => setThreadCategory(a, t, c, m),
  snoozeThread: (a, t, u) => snoozeThread(a, t, u),
  selectThread: (id) => useThreadStore.getState().selectThread(id),
  raise,
};

const listed = (id: string) => useThreadStore.getState().threads.find((t) => t.id === id);

// A missing parameter makes the action a no-op; a present but unusable one
// fails it, so a bad setting never stores a thread that cannot come back.
function param<T>(value: T | undefined, ok: (v: T) => boolean, what: string): T | null {
  if (value === undefined || value === null) return null;
  if (!ok(value)) throw new Error(`runQuickStepAction: ${what} ${JSON.stringify(value)} is not valid`);
  return value;
}

export async function runQuickStepAction(
  config: QuickStepActionConfig,
  threadIds: readonly string[],
  accountId: string,
  env: QuickStepEnvironment = defaultQuickStepEnvironment,
): Promise<void> {
  await runAction(config, threadIds, accountId, env);
}

// Resolves false for an action that did nothing (no parameter, unknown
// type), so its threads are not taken out of a list they never left.
async function runAction(
  config: QuickStepActionConfig,
  threadIds: readonly string[],
  accountId: string,
  env: QuickStepEnvironment,
): Promise<boolean> {
  const each = (fn: (threadId: string) => Promise<unknown>) => Promise.all(threadIds.map(fn)).then(() => true);
  const store = useThreadStore.getState();
  const params = config.params ?? {};
  switch (config.type as QuickStepActionType) {
    case 'archive':
      return each((t) => env.mail.archiveThread(accountId, t, []));
    case 'trash':
      return each((t) => env.mail.trashThread(accountId, t, []));
    case 'markRead':
      return each((t) => env.mail.markThreadRead(accountId, t, [], true));
    case 'markUnread':
      return each((t) => env.mail.markThreadRead(accountId, t, [], false));
    case 'star':
      return each((t) => env.mail.starThread(accountId, t, [], true));
    case 'unstar':
      return each((t) => env.mail.starThread(accountId, t, [], false));
    case 'spam':
      return each((t) => env.mail.spamThread(accountId, t, [], true));
    case 'notSpam':
      return each((t) => env.mail.spamThread(accountId, t, [], false));
    case 'pin':
      return each(async (t) => {
        await env.pinThread(accountId, t);
        store.updateThread(t, { isPinned: true });
      });
    case 'unpin':
      return each(async (t) => {
        await env.unpinThread(accountId, t);
        store.updateThread(t, { isPinned: false });
      });
    case 'applyLabel': {
      const labelId = param(params.labelId, (v) => typeof v === 'string' && v.length > 0, 'label id');
      if (labelId === null) return false;
      return each(async (t) => {
        await env.mail.addThreadLabel(accountId, t, labelId);
        const item = listed(t);
        if (item && !item.labelIds.includes(labelId)) store.updateThread(t, { labelIds: [...item.labelIds, labelId] });
      });
    }
    case 'removeLabel': {
      const labelId = param(params.labelId, (v) => typeof v === 'string' && v.length > 0, 'label id');
      if (labelId === null) return false;
      return each(async (t) => {
        await env.mail.removeThreadLabel(accountId, t, labelId);
        const item = listed(t);
        if (item) store.updateThread(t, { labelIds: item.labelIds.filter((l) => l !== labelId) });
      });
    }
    case 'moveToCategory': {
      const category = param(params.category, isInboxCategory, 'category');
      if (category === null) return false;
      await each((t) => env.setThreadCategory(accountId, t, category, true));
      env.raise('tamsel-sync-done');
      return true;
    }
    case 'reply':
    case 'replyAll':
    case 'forward': {
      const first = threadIds[0];
      if (first === undefined) return false;
      // The inline reply belongs to the thread shown; show this one first.
      env.selectThread(first);
      env.raise('tamsel-inline-reply', { threadId: first, accountId, mode: config.type });
      return true;
    }
    case 'snooze': {
      const duration = param(params.snoozeDuration, (v) => typeof v === 'number' && Number.isFinite(v) && v > 0, 'snooze duration');
      if (duration === null) return false;
      const until = Math.floor((nowMs() + duration) / 1000);
      return each((t) => env.snoozeThread(accountId, t, until));
    }
    default:
      return false;
  }
}

const removesFromView = (type: string) => QUICK_STEP_ACTIONS.some((a) => a.type === type && a.removesFromView);

export async function executeQuickStep(
  step: Pick<QuickStep, 'actions' | 'continueOnError'>,
  threadIds: readonly string[],
  accountId: string,
  env: QuickStepEnvironment = defaultQuickStepEnvironment,
): Promise<QuickStepResult> {
  const totalActions = step.actions.length;
  let completedActions = 0;
  let removed = false;
  const leaveList = () => {
    if (removed) useThreadStore.getState().removeThreads(threadIds);
  };
  for (let index = 0; index < totalActions; index++) {
    const config = step.actions[index];
    let acted: boolean;
    try {
      acted = await runAction(config, threadIds, accountId, env);
    } catch (error) {
      if (step.continueOnError) continue;
      leaveList();
      return {
        success: false,
        completedActions,
        totalActions,
        error: error instanceof Error ? error.message : String(error),
        failedActionIndex: index,
      };
    }
    completedActions += 1;
    if (acted && removesFromView(config.type)) removed = true;
  }
  leaveList();
  return { success: true, completedActions, totalActions };
}
