// The tasks linked to the open conversation, beside it.
import { ExternalLink, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { deleteTask, getTasksForThread, insertTask, type TaskRowData } from '../../calendar/tasks/tasks';
import { navigateTo } from '../router/navigation';
import { useTaskStore, type TaskLike } from '../stores/taskStore';
import { useUiStore } from '../stores/uiStore';
import { refreshIncompleteCount, setTaskCompleted, subtasksOf } from './taskActions';
import { TaskQuickAdd } from './TaskQuickAdd';
import { TaskRow } from './TaskRow';

export interface ThreadTaskPanelProps {
  accountId: string;
  threadId: string;
}

export function ThreadTaskPanel({ accountId, threadId }: ThreadTaskPanelProps) {
  const tasks = useTaskStore((s) => s.threadTasks) as unknown as TaskRowData[];
  const selectedTaskId = useTaskStore((s) => s.selectedTaskId);
  const [subtasks, setSubtasks] = useState<Map<string, TaskRowData[]>>(new Map());
  // The conversation the panel shows now: an answer for another one is dropped.
  const shown = useRef('');
  shown.current = `${accountId}\u0000${threadId}`;

  const reload = useCallback(async () => {
    const key = `${accountId}\u0000${threadId}`;
    const rows = await getTasksForThread(accountId, threadId);
    if (shown.current !== key) return;
    const map = await subtasksOf(rows);
    if (shown.current !== key) return;
    useTaskStore.getState().setThreadTasks(rows as unknown as TaskLike[]);
    setSubtasks(map);
  }, [accountId, threadId]);

  useEffect(() => {
    useTaskStore.getState().setThreadTasks([]);
    setSubtasks(new Map());
    void reload();
  }, [reload]);

  const onAdd = async (title: string) => {
    await insertTask({ accountId, title, threadId, threadAccountId: accountId });
    await reload();
    const store = useTaskStore.getState();
    store.setIncompleteCount(store.incompleteCount + 1);
  };
  const onToggle = async (id: string, completed: boolean) => {
    const task = tasks.find((t) => t.id === id) ?? [...subtasks.values()].flat().find((t) => t.id === id);
    if (!task) return;
    await setTaskCompleted(task, completed);
    await reload();
    await refreshIncompleteCount(accountId);
  };
  const onDelete = async (id: string) => {
    await deleteTask(id);
    await reload();
    await refreshIncompleteCount(accountId);
  };

  return (
    <aside data-testid="thread-task-panel" className="flex w-72 shrink-0 flex-col border-l border-border-primary bg-bg-primary">
      <div className="flex items-center gap-2 border-b border-border-primary px-3 py-2">
        <h2 className="flex-1 text-sm font-semibold text-text-primary">Tasks</h2>
        <button type="button" title="Open tasks page" aria-label="Open tasks page" className="text-text-tertiary hover:text-text-primary" onClick={() => void navigateTo('tasks')}>
          <ExternalLink size={14} />
        </button>
        <button type="button" aria-label="Close" className="text-text-tertiary hover:text-text-primary" onClick={() => useUiStore.getState().toggleTaskSidebar()}>
          <X size={14} />
        </button>
      </div>
      <TaskQuickAdd placeholder="Add task to this thread..." onAdd={(title) => void onAdd(title)} />
      <div className="flex-1 overflow-y-auto">
        {tasks.length === 0 ? (
          <p data-testid="thread-tasks-empty" className="p-4 text-center text-xs text-text-tertiary">
            No tasks linked to this thread
          </p>
        ) : (
          tasks.map((task) => (
            <TaskRow
              key={task.id}
              task={task}
              subtasks={subtasks.get(task.id)}
              onToggle={(id, completed) => void onToggle(id, completed)}
              onSelect={(id) => useTaskStore.getState().setSelectedTaskId(id)}
              onDelete={(id) => void onDelete(id)}
              isSelected={selectedTaskId === task.id}
            />
          ))
        )}
      </div>
    </aside>
  );
}
