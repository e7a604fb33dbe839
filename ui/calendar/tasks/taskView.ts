// What the task screens show of the rows: filters, groups, due-date badges
// and the reading of the assistant's proposal. Pure, no React. Day counts are
// local calendar days, so a change of daylight-saving time moves no badge and
// no group.
import { isTaskPriority, type TaskPriority, type TaskRowData } from './tasks';

export interface PriorityOption {
  value: TaskPriority;
  label: string;
  // Text colour (circle) and fill (dot) of the priority.
  color: string;
  dot: string;
}

export const PRIORITY_OPTIONS: readonly PriorityOption[] = [
  { value: 'none', label: 'None', color: 'text-text-tertiary', dot: 'bg-text-tertiary' },
  { value: 'low', label: 'Low', color: 'text-blue-500', dot: 'bg-blue-500' },
  { value: 'medium', label: 'Medium', color: 'text-amber-500', dot: 'bg-amber-500' },
  { value: 'high', label: 'High', color: 'text-orange-500', dot: 'bg-orange-500' },
  { value: 'urgent', label: 'Urgent', color: 'text-red-500', dot: 'bg-red-500' },
];

export const PRIORITY_ORDER: Readonly<Record<string, number>> = { urgent: 0, high: 1, medium: 2, low: 3, none: 4 };

export function priorityRank(priority: string): number {
  return Object.hasOwn(PRIORITY_ORDER, priority) ? PRIORITY_ORDER[priority] : 99;
}

export function priorityOption(priority: string): PriorityOption {
  return PRIORITY_OPTIONS.find((o) => o.value === priority) ?? PRIORITY_OPTIONS[0];
}

// Whole local days from today's midnight to the due date's midnight. The
// dates are compared as calendar dates, never as a span of hours.
export function localDayDiff(dueSeconds: number, now: Date = new Date()): number {
  const due = new Date(dueSeconds * 1000);
  const dueDay = Date.UTC(due.getFullYear(), due.getMonth(), due.getDate());
  const today = Date.UTC(now.getFullYear(), now.getMonth(), now.getDate());
  return Math.round((dueDay - today) / 86_400_000);
}

export function formatDueDate(dueSeconds: number, now: Date = new Date()): string {
  const days = localDayDiff(dueSeconds, now);
  if (days < 0) return `${-days}d overdue`;
  if (days === 0) return 'Today';
  if (days === 1) return 'Tomorrow';
  if (days <= 7) return `${days}d`;
  return new Date(dueSeconds * 1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
}

export const DUE_OVERDUE_CLASS = 'text-red-500';
export const DUE_SOON_CLASS = 'text-amber-500';
export const DUE_NEUTRAL_CLASS = 'text-text-tertiary';

export function dueDateClass(dueSeconds: number, now: Date = new Date()): string {
  const left = dueSeconds - now.getTime() / 1000;
  if (left < 0) return DUE_OVERDUE_CLASS;
  if (left < 86_400) return DUE_SOON_CLASS;
  return DUE_NEUTRAL_CLASS;
}

// The tag texts, or null when the stored list does not parse as a list.
// Entries that are not texts are left out.
export function parseTags(tagsJson: string | null | undefined): string[] | null {
  if (!tagsJson) return [];
  try {
    const value: unknown = JSON.parse(tagsJson);
    return Array.isArray(value) ? value.filter((t): t is string => typeof t === 'string') : null;
  } catch {
    return null;
  }
}

export type StatusFilter = 'incomplete' | 'all' | 'completed';

export interface TaskFilter {
  status: StatusFilter;
  priority: string;
  search: string;
}

export function filterTasks<T extends TaskRowData>(tasks: readonly T[], filter: TaskFilter): T[] {
  const needle = filter.search.trim() === '' ? null : filter.search.toLowerCase();
  return tasks.filter((task) => {
    const done = Boolean(task.is_completed);
    if (filter.status === 'completed' && !done) return false;
    if (filter.status === 'incomplete' && done) return false;
    if (filter.priority !== 'all' && task.priority !== filter.priority) return false;
    if (needle === null) return true;
    if (task.title.toLowerCase().includes(needle)) return true;
    return task.description !== null && task.description.toLowerCase().includes(needle);
  });
}

export type GroupBy = 'none' | 'priority' | 'dueDate' | 'tag';

export interface TaskGroup<T> {
  label: string | null;
  tasks: T[];
}

function dueGroup(due: number | null, now: Date): string {
  if (due === null) return 'No due date';
  const days = localDayDiff(due, now);
  if (days < 0) return 'Overdue';
  if (days === 0) return 'Today';
  if (days === 1) return 'Tomorrow';
  if (days <= 7) return 'This week';
  return 'Later';
}

function tagGroup(tagsJson: string): string {
  return parseTags(tagsJson)?.[0] ?? 'Untagged';
}

function priorityLabel(priority: string): string {
  return priority.charAt(0).toUpperCase() + priority.slice(1);
}

// Groups keep the list's order inside; priority groups are ordered by rank,
// the others by the position of their first task.
export function groupTasks<T extends TaskRowData>(tasks: readonly T[], groupBy: GroupBy, now: Date = new Date()): TaskGroup<T>[] {
  if (groupBy === 'none') return [{ label: null, tasks: [...tasks] }];
  const keyOf = (task: T): string =>
    groupBy === 'priority' ? task.priority : groupBy === 'dueDate' ? dueGroup(task.due_date, now) : tagGroup(task.tags_json);
  const groups = new Map<string, T[]>();
  for (const task of tasks) {
    const key = keyOf(task);
    const list = groups.get(key);
    if (list) list.push(task);
    else groups.set(key, [task]);
  }
  const entries = [...groups.entries()];
  if (groupBy === 'priority') {
    // A stable sort keeps unknown priorities (all rank 99) in first-seen order.
    entries.sort(([a], [b]) => priorityRank(a) - priorityRank(b));
    return entries.map(([key, list]) => ({ label: priorityLabel(key), tasks: list }));
  }
  return entries.map(([label, list]) => ({ label, tasks: list }));
}

export interface ExtractedTask {
  title: string;
  description: string | null;
  dueDate: number | null;
  priority: TaskPriority;
}

// Reads the assistant's answer: the text from the first "{" to the last "}"
// as one JSON object; anything else gives the follow-up task of the thread.
export function readExtractedTask(answer: string, firstSubject: string | null | undefined): ExtractedTask {
  const fallbackTitle = firstSubject ? `Follow up on: ${firstSubject}` : 'Email task';
  const fallback: ExtractedTask = { title: fallbackTitle, description: null, dueDate: null, priority: 'medium' };
  const start = answer.indexOf('{');
  const end = answer.lastIndexOf('}');
  if (start < 0 || end < start) return fallback;
  let value: unknown;
  try {
    value = JSON.parse(answer.slice(start, end + 1));
  } catch {
    return fallback;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return fallback;
  const fields = value as Record<string, unknown>;
  const title = typeof fields.title === 'string' && fields.title.trim() !== '' ? fields.title.trim() : fallbackTitle;
  return {
    title,
    description: typeof fields.description === 'string' ? fields.description : null,
    dueDate: typeof fields.dueDate === 'number' && Number.isFinite(fields.dueDate) ? fields.dueDate : null,
    priority: isTaskPriority(fields.priority) ? fields.priority : 'medium',
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

// The value of a date field for an instant: its local calendar date.
export function localDateInputValue(seconds: number): string {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// A date field's value as local midnight of that day in Unix seconds, or null
// when the field is empty or holds no real date.
export function localMidnightSeconds(value: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!match) return null;
  const [y, m, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(y, m - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
  return Math.floor(date.getTime() / 1000);
}
