// The changes the task screens make, each followed by the sidebar's count of
// open tasks for the account the screen works for.
import {
  completeRecurringTask,
  completeTask,
  getIncompleteTaskCount,
  getSubtasksForParents,
  uncompleteTask,
  type TaskRowData,
} from '../../calendar/tasks/tasks';
import { useTaskStore } from '../stores/taskStore';

export async function refreshIncompleteCount(accountId: string): Promise<void> {
  useTaskStore.getState().setIncompleteCount(await getIncompleteTaskCount(accountId));
}

// Completing a repeating task adds its next occurrence.
export async function setTaskCompleted(task: TaskRowData, completed: boolean): Promise<void> {
  if (!completed) await uncompleteTask(task.id);
  else if (task.recurrence_rule) await completeRecurringTask(task.id);
  else await completeTask(task.id);
}

export async function subtasksOf(tasks: readonly TaskRowData[]): Promise<Map<string, TaskRowData[]>> {
  return getSubtasksForParents(tasks.map((t) => t.id));
}
