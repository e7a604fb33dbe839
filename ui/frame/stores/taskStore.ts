// The task list's interface state. Task rows themselves come from the task store.
import { create } from 'zustand';

export interface TaskLike {
  id: string;
  is_completed?: boolean | number;
  [field: string]: unknown;
}

export type TaskGroupBy = 'none' | 'priority' | 'dueDate' | 'tag';
export type TaskFilterStatus = 'incomplete' | 'all' | 'completed';
export type TaskFilterPriority = 'all' | 'urgent' | 'high' | 'medium' | 'low' | 'none';

export interface TaskState {
  tasks: TaskLike[];
  threadTasks: TaskLike[];
  selectedTaskId: string | null;
  incompleteCount: number;
  groupBy: TaskGroupBy;
  filterStatus: TaskFilterStatus;
  filterPriority: TaskFilterPriority;
  searchQuery: string;
  setTasks(tasks: TaskLike[]): void;
  setThreadTasks(tasks: TaskLike[]): void;
  setSelectedTaskId(id: string | null): void;
  setIncompleteCount(count: number): void;
  setGroupBy(groupBy: TaskGroupBy): void;
  setFilterStatus(status: TaskFilterStatus): void;
  setFilterPriority(priority: TaskFilterPriority): void;
  setSearchQuery(query: string): void;
  addTask(task: TaskLike): void;
  updateTaskInStore(id: string, changes: Partial<TaskLike>): void;
  removeTask(id: string): void;
}

// Rows from the database carry 0/1, rows built in the page carry booleans.
const completed = (task: TaskLike | undefined) => Boolean(task?.is_completed);

export const useTaskStore = create<TaskState>()((set) => ({
  tasks: [],
  threadTasks: [],
  selectedTaskId: null,
  incompleteCount: 0,
  groupBy: 'none',
  filterStatus: 'incomplete',
  filterPriority: 'all',
  searchQuery: '',
  setTasks: (tasks) => set({ tasks }),
  setThreadTasks: (threadTasks) => set({ threadTasks }),
  setSelectedTaskId: (selectedTaskId) => set({ selectedTaskId }),
  setIncompleteCount: (incompleteCount) => set({ incompleteCount }),
  setGroupBy: (groupBy) => set({ groupBy }),
  setFilterStatus: (filterStatus) => set({ filterStatus }),
  setFilterPriority: (filterPriority) => set({ filterPriority }),
  setSearchQuery: (searchQuery) => set({ searchQuery }),
  addTask: (task) =>
    set((s) => ({ tasks: [task, ...s.tasks], incompleteCount: s.incompleteCount + (completed(task) ? 0 : 1) })),
  updateTaskInStore: (id, changes) =>
    set((s) => {
      let delta = 0;
      if ('is_completed' in changes) {
        const before = s.tasks.find((t) => t.id === id) ?? s.threadTasks.find((t) => t.id === id);
        if (before) {
          const was = completed(before);
          const now = Boolean(changes.is_completed);
          if (!was && now) delta = -1;
          else if (was && !now) delta = 1;
        }
      }
      const merge = (list: TaskLike[]) => list.map((t) => (t.id === id ? { ...t, ...changes } : t));
      return { tasks: merge(s.tasks), threadTasks: merge(s.threadTasks), incompleteCount: s.incompleteCount + delta };
    }),
  removeTask: (id) =>
    set((s) => {
      const listed = s.tasks.find((t) => t.id === id);
      return {
        tasks: s.tasks.filter((t) => t.id !== id),
        threadTasks: s.threadTasks.filter((t) => t.id !== id),
        selectedTaskId: s.selectedTaskId === id ? null : s.selectedTaskId,
        incompleteCount: s.incompleteCount - (listed && !completed(listed) ? 1 : 0),
      };
    }),
}));
