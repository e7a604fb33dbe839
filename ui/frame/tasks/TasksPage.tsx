// The tasks page: the open tasks of the first enabled account and the tasks
// of no account, filtered, grouped and edited in place.
import { ListTodo } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { deleteTask, insertTask, getTasksForAccount, type TaskRowData } from '../../calendar/tasks/tasks';
import { filterTasks, groupTasks, type GroupBy, type StatusFilter } from '../../calendar/tasks/taskView';
import { useAccountStore } from '../../store/accountStore';
import { choiceHandlers } from '../kit';
import {
  useTaskStore,
  type TaskFilterPriority,
  type TaskFilterStatus,
  type TaskGroupBy,
  type TaskLike,
} from '../stores/taskStore';
import { refreshIncompleteCount, setTaskCompleted, subtasksOf } from './taskActions';
import { TaskQuickAdd } from './TaskQuickAdd';
import { TaskRow } from './TaskRow';
import { inputHandlers } from '../kit/choice';

const STATUS_CHOICES: readonly [TaskFilterStatus, string][] = [
  ['incomplete', 'Active'],
  ['all', 'All'],
  ['completed', 'Completed'],
];
const PRIORITY_CHOICES: readonly [TaskFilterPriority, string][] = [
  ['all', 'All priorities'],
  ['urgent', 'Urgent'],
  ['high', 'High'],
  ['medium', 'Medium'],
  ['low', 'Low'],
  ['none', 'None'],
];
const GROUP_CHOICES: readonly [TaskGroupBy, string][] = [
  ['none', 'No grouping'],
  ['priority', 'Group by priority'],
  ['dueDate', 'Group by due date'],
  ['tag', 'Group by tag'],
];

const selectClass = 'rounded border border-border-primary bg-bg-primary px-2 py-1 text-xs text-text-primary';

export function TasksPage() {
  const accountId = useAccountStore((s) => s.accounts.find((a) => a.isActive)?.id ?? null);
  const tasks = useTaskStore((s) => s.tasks) as unknown as TaskRowData[];
  const filterStatus = useTaskStore((s) => s.filterStatus);
  const filterPriority = useTaskStore((s) => s.filterPriority);
  const searchQuery = useTaskStore((s) => s.searchQuery);
  const groupBy = useTaskStore((s) => s.groupBy);
  const selectedTaskId = useTaskStore((s) => s.selectedTaskId);
  const [subtasks, setSubtasks] = useState<Map<string, TaskRowData[]>>(new Map());
  const loads = useRef(0);

  // Only the latest load's answer is shown, so a slow earlier one never
  // overwrites a newer list. A load reads the status filter when it starts:
  // one started after a change finished may run after the filter changed.
  const reload = useCallback(async () => {
    if (accountId === null) return;
    const mine = ++loads.current;
    const rows = await getTasksForAccount(accountId, useTaskStore.getState().filterStatus !== 'incomplete');
    if (mine !== loads.current) return;
    useTaskStore.getState().setTasks(rows as unknown as TaskLike[]);
    await refreshIncompleteCount(accountId);
  }, [accountId]);

  useEffect(() => {
    void reload();
  }, [reload, filterStatus]);

  useEffect(() => {
    let live = true;
    void subtasksOf(tasks).then((map) => {
      if (live) setSubtasks(map);
    });
    return () => {
      live = false;
    };
  }, [tasks]);

  const filtered = useMemo(
    () => filterTasks(tasks, { status: filterStatus as StatusFilter, priority: filterPriority, search: searchQuery }),
    [tasks, filterStatus, filterPriority, searchQuery],
  );
  const groups = useMemo(() => groupTasks(filtered, groupBy as GroupBy), [filtered, groupBy]);

  const store = useTaskStore.getState;
  const [failure, setFailure] = useState<string | null>(null);
  // The store's failures come as Errors or, from the bridge, as plain texts.
  const said = (error: unknown, fallback: string) => (error instanceof Error ? error.message : typeof error === 'string' ? error : '') || fallback;
  // A change that fails says why, and the list is read again: it shows what
  // the store holds, whatever part of the change took place.
  const change = async (work: () => Promise<void>, fallback: string) => {
    setFailure(null);
    try {
      await work();
    } catch (error) {
      setFailure(said(error, fallback));
    }
    try {
      await reload();
    } catch (error) {
      setFailure(said(error, 'Failed to load tasks'));
    }
  };
  const onAdd = (title: string) =>
    change(async () => {
      if (accountId !== null) await insertTask({ accountId, title });
    }, 'Failed to add task');
  const onToggle = (id: string, completed: boolean) =>
    change(async () => {
      const task = tasks.find((t) => t.id === id) ?? [...subtasks.values()].flat().find((t) => t.id === id);
      if (task) await setTaskCompleted(task, completed);
    }, 'Failed to update task');
  const onDelete = (id: string) => change(() => deleteTask(id), 'Failed to delete task');

  return (
    <div data-page="TasksPage" data-testid="tasks-page" className="flex h-full flex-1 flex-col overflow-hidden bg-bg-primary">
      <div className="flex flex-wrap items-center gap-2 border-b border-border-primary px-4 py-3">
        <ListTodo size={18} className="text-text-secondary" />
        <h1 className="text-base font-semibold text-text-primary">Tasks</h1>
        {filtered.length > 0 && (
          <span data-testid="tasks-count" className="text-xs text-text-tertiary">
            {filtered.length}
          </span>
        )}
        <div className="flex-1" />
        <input
          data-testid="tasks-search"
          className="w-48 rounded border border-border-primary bg-bg-primary px-2 py-1 text-xs text-text-primary"
          placeholder="Search tasks..."
          value={searchQuery}
          {...inputHandlers((e) => store().setSearchQuery(e.target.value))}
        />
        <select data-testid="tasks-status" className={selectClass} value={filterStatus} {...choiceHandlers((value) => store().setFilterStatus(value as TaskFilterStatus))}>
          {STATUS_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <select data-testid="tasks-priority" className={selectClass} value={filterPriority} {...choiceHandlers((value) => store().setFilterPriority(value as TaskFilterPriority))}>
          {PRIORITY_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <select data-testid="tasks-group" className={selectClass} value={groupBy} {...choiceHandlers((value) => store().setGroupBy(value as TaskGroupBy))}>
          {GROUP_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </div>
      <TaskQuickAdd onAdd={(title) => void onAdd(title)} />
      {failure !== null && (
        <p role="alert" data-testid="tasks-error" className="px-4 py-1 text-xs text-danger">
          {failure}
        </p>
      )}
      <div className="flex-1 overflow-y-auto">
        {filtered.length === 0 ? (
          <div data-testid="tasks-empty" className="flex h-full flex-col items-center justify-center gap-2 p-6">
            <ListTodo size={48} strokeWidth={1} className="text-text-tertiary opacity-40" />
            <p className="text-sm font-medium text-text-secondary">No tasks</p>
            <p className="text-center text-xs text-text-tertiary">
              {searchQuery.trim() !== '' ? 'Try a different search term' : "Add a task above or press 't' on any email thread"}
            </p>
          </div>
        ) : (
          groups.map((group) => (
            <div key={group.label ?? ''} data-testid="task-group" data-label={group.label ?? ''}>
              {group.label !== null && (
                <div className="px-3 pb-1 pt-3 text-[11px] font-semibold uppercase tracking-wide text-text-tertiary">
                  {group.label}
                </div>
              )}
              {group.tasks.map((task) => (
                <TaskRow
                  key={task.id}
                  task={task}
                  subtasks={subtasks.get(task.id)}
                  onToggle={(id, completed) => void onToggle(id, completed)}
                  onSelect={(id) => store().setSelectedTaskId(id)}
                  onDelete={(id) => void onDelete(id)}
                  isSelected={selectedTaskId === task.id}
                />
              ))}
            </div>
          ))
        )}
      </div>
    </div>
  );
}
