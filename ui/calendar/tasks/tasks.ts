// The tasks table: to-dos of an account or of no account (listed with every
// account), optionally linked to a mail thread, with subtasks and repeats.
import { atomically, dbOf, nowSeconds } from '../../store/handle';
import type { SqlHandle, SqlValue } from '../../store/types';

export const TASK_PRIORITIES = ['none', 'low', 'medium', 'high', 'urgent'] as const;
export type TaskPriority = (typeof TASK_PRIORITIES)[number];

export function isTaskPriority(value: unknown): value is TaskPriority {
  return typeof value === 'string' && (TASK_PRIORITIES as readonly string[]).includes(value);
}

export interface TaskRowData {
  id: string;
  account_id: string | null;
  title: string;
  description: string | null;
  priority: string;
  is_completed: number;
  completed_at: number | null;
  due_date: number | null;
  parent_id: string | null;
  thread_id: string | null;
  thread_account_id: string | null;
  sort_order: number;
  recurrence_rule: string | null;
  next_recurrence_at: number | null;
  tags_json: string;
  created_at: number;
  updated_at: number;
}

export type RecurrenceType = 'daily' | 'weekly' | 'monthly' | 'yearly';
const RECURRENCE_TYPES: readonly string[] = ['daily', 'weekly', 'monthly', 'yearly'];

export interface RecurrenceRule {
  type: RecurrenceType;
  interval: number;
}

export interface TaskInput {
  id?: string;
  accountId: string | null;
  title: string;
  description?: string | null;
  priority?: string;
  dueDate?: number | null;
  parentId?: string | null;
  threadId?: string | null;
  threadAccountId?: string | null;
  sortOrder?: number;
  recurrenceRule?: string | null;
  tagsJson?: string;
}

export interface TaskChanges {
  title?: string;
  description?: string | null;
  priority?: string;
  dueDate?: number | null;
  sortOrder?: number;
  recurrenceRule?: string | null;
  nextRecurrenceAt?: number | null;
  tagsJson?: string;
}

// Ties on sort order go to the newest task; the id keeps equal times stable.
const NEWEST = 'sort_order ASC, created_at DESC, rowid DESC';

export async function getTasksForAccount(accountId: string, includeCompleted = false, on?: SqlHandle): Promise<TaskRowData[]> {
  const db = await dbOf(on);
  if (includeCompleted) {
    return db.select<TaskRowData>(
      `SELECT * FROM tasks WHERE (account_id = $1 OR account_id IS NULL) AND parent_id IS NULL
       ORDER BY is_completed ASC, ${NEWEST}`,
      [accountId],
    );
  }
  return db.select<TaskRowData>(
    `SELECT * FROM tasks WHERE (account_id = $1 OR account_id IS NULL) AND parent_id IS NULL AND is_completed = 0
     ORDER BY ${NEWEST}`,
    [accountId],
  );
}

export async function getTaskById(id: string, on?: SqlHandle): Promise<TaskRowData | null> {
  const rows = await (await dbOf(on)).select<TaskRowData>('SELECT * FROM tasks WHERE id = $1', [id]);
  return rows[0] ?? null;
}

export async function getTasksForThread(accountId: string, threadId: string, on?: SqlHandle): Promise<TaskRowData[]> {
  return (await dbOf(on)).select<TaskRowData>(
    `SELECT * FROM tasks WHERE thread_account_id = $1 AND thread_id = $2 ORDER BY is_completed ASC, ${NEWEST}`,
    [accountId, threadId],
  );
}

export async function getSubtasks(parentId: string, on?: SqlHandle): Promise<TaskRowData[]> {
  return (await dbOf(on)).select<TaskRowData>(
    'SELECT * FROM tasks WHERE parent_id = $1 ORDER BY sort_order ASC, created_at ASC, rowid ASC',
    [parentId],
  );
}

// The subtasks of a whole list in one statement: the parent ids go in as one
// JSON array, so no list is too long for SQLite's parameter limit.
export async function getSubtasksForParents(parentIds: readonly string[], on?: SqlHandle): Promise<Map<string, TaskRowData[]>> {
  const byParent = new Map<string, TaskRowData[]>();
  if (parentIds.length === 0) return byParent;
  const rows = await (await dbOf(on)).select<TaskRowData>(
    `SELECT * FROM tasks WHERE parent_id IN (SELECT value FROM json_each($1))
     ORDER BY sort_order ASC, created_at ASC, rowid ASC`,
    [JSON.stringify(parentIds)],
  );
  for (const row of rows) {
    const list = byParent.get(row.parent_id!) ?? [];
    list.push(row);
    byParent.set(row.parent_id!, list);
  }
  return byParent;
}

export async function insertTask(input: TaskInput, on?: SqlHandle): Promise<string> {
  const id = input.id ?? crypto.randomUUID();
  const now = nowSeconds();
  await (await dbOf(on)).execute(
    `INSERT INTO tasks (id, account_id, title, description, priority, due_date, parent_id, thread_id,
       thread_account_id, sort_order, recurrence_rule, tags_json, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $13)`,
    [
      id,
      input.accountId,
      input.title,
      input.description ?? null,
      input.priority ?? 'none',
      input.dueDate ?? null,
      input.parentId ?? null,
      input.threadId ?? null,
      input.threadAccountId ?? null,
      input.sortOrder ?? 0,
      input.recurrenceRule ?? null,
      input.tagsJson ?? '[]',
      now,
    ],
  );
  return id;
}

// Bound in this order; the key names are fixed here, never taken from the caller.
const CHANGE_COLUMNS: readonly (readonly [keyof TaskChanges, string])[] = [
  ['title', 'title'],
  ['description', 'description'],
  ['priority', 'priority'],
  ['dueDate', 'due_date'],
  ['sortOrder', 'sort_order'],
  ['recurrenceRule', 'recurrence_rule'],
  ['nextRecurrenceAt', 'next_recurrence_at'],
  ['tagsJson', 'tags_json'],
];

export async function updateTask(id: string, changes: TaskChanges, on?: SqlHandle): Promise<void> {
  const sets = ['updated_at = unixepoch()'];
  const params: SqlValue[] = [];
  for (const [key, column] of CHANGE_COLUMNS) {
    if (changes[key] === undefined) continue;
    params.push(changes[key] as SqlValue);
    sets.push(`${column} = $${params.length}`);
  }
  params.push(id);
  await (await dbOf(on)).execute(`UPDATE tasks SET ${sets.join(', ')} WHERE id = $${params.length}`, params);
}

// Subtasks go with their parent through the table's cascading key.
export async function deleteTask(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM tasks WHERE id = $1', [id]);
}

export async function completeTask(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE tasks SET is_completed = 1, completed_at = $1, updated_at = $1 WHERE id = $2', [
    nowSeconds(),
    id,
  ]);
}

export async function uncompleteTask(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE tasks SET is_completed = 0, completed_at = NULL, updated_at = $1 WHERE id = $2', [
    nowSeconds(),
    id,
  ]);
}

export async function getIncompleteTaskCount(accountId: string, on?: SqlHandle): Promise<number> {
  const rows = await (await dbOf(on)).select<{ count: number }>(
    'SELECT COUNT(*) AS count FROM tasks WHERE (account_id = $1 OR account_id IS NULL) AND is_completed = 0',
    [accountId],
  );
  return rows[0]?.count ?? 0;
}

// A rule that does not name a known step or a positive whole interval counts
// as no rule: stepping by it would give no date or the same date for ever.
export function parseRecurrenceRule(text: string | null | undefined): RecurrenceRule | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { type, interval } = value as { type?: unknown; interval?: unknown };
  if (typeof type !== 'string' || !RECURRENCE_TYPES.includes(type)) return null;
  if (typeof interval !== 'number' || !Number.isInteger(interval) || interval < 1) return null;
  return { type: type as RecurrenceType, interval };
}

// Steps in local time, so a repeat keeps its time of day across a change of
// daylight-saving time. Month and year steps keep the day of the month and
// let it roll over into the next month when the target month is shorter.
export function nextRecurrenceDate(date: Date, rule: RecurrenceRule): Date {
  const next = new Date(date.getTime());
  switch (rule.type) {
    case 'daily':
      next.setDate(next.getDate() + rule.interval);
      break;
    case 'weekly':
      next.setDate(next.getDate() + 7 * rule.interval);
      break;
    case 'monthly':
      next.setMonth(next.getMonth() + rule.interval);
      break;
    case 'yearly':
      next.setFullYear(next.getFullYear() + rule.interval);
      break;
  }
  return next;
}

// Completes the task and adds its next occurrence as one unit: a failure
// leaves neither. Returns the new task's id, or null when the task does not
// exist or does not repeat (it is completed all the same).
export async function completeRecurringTask(id: string, on?: SqlHandle): Promise<string | null> {
  let created: string | null = null;
  await atomically(on, async (tx) => {
    const task = await getTaskById(id, tx);
    if (!task) return;
    await completeTask(id, tx);
    const rule = parseRecurrenceRule(task.recurrence_rule);
    if (!rule) return;
    const base = task.due_date !== null ? new Date(task.due_date * 1000) : new Date();
    const next = Math.floor(nextRecurrenceDate(base, rule).getTime() / 1000);
    const newId = await insertTask(
      {
        accountId: task.account_id,
        title: task.title,
        description: task.description,
        priority: task.priority,
        dueDate: next,
        parentId: task.parent_id,
        threadId: task.thread_id,
        threadAccountId: task.thread_account_id,
        sortOrder: task.sort_order,
        recurrenceRule: task.recurrence_rule,
        tagsJson: task.tags_json,
      },
      tx,
    );
    await updateTask(newId, { nextRecurrenceAt: next }, tx);
    created = newId;
  });
  return created;
}
