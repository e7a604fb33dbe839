// One task: completion control, title, and unless compact its due date,
// repeat and thread marks, subtask progress and tags. Every text of the task
// is shown as text.
import { Calendar, CheckCircle2, ChevronDown, ChevronRight, Circle, Link, Repeat, Trash2 } from 'lucide-react';
import { useState } from 'react';

import type { TaskRowData } from '../../calendar/tasks/tasks';
import { dueDateClass, formatDueDate, parseTags, priorityOption } from '../../calendar/tasks/taskView';

export interface TaskRowProps {
  task: TaskRowData;
  subtasks?: TaskRowData[];
  onToggle(id: string, completed: boolean): void;
  onSelect?(id: string): void;
  onDelete?(id: string): void;
  isSelected?: boolean;
  compact?: boolean;
}

export function TaskRow({ task, subtasks, onToggle, onSelect, onDelete, isSelected = false, compact = false }: TaskRowProps) {
  const [expanded, setExpanded] = useState(false);
  const done = Boolean(task.is_completed);
  const option = priorityOption(task.priority);
  const tags = parseTags(task.tags_json) ?? [];
  const subs = subtasks ?? [];
  const doneSubs = subs.filter((s) => Boolean(s.is_completed)).length;
  return (
    <div data-testid="task-row" data-task-id={task.id} data-completed={done ? '1' : '0'} className={done ? 'opacity-60' : ''}>
      <div
        className={`group flex cursor-pointer items-start gap-2 px-3 py-2 hover:bg-bg-hover ${isSelected ? 'bg-accent/10' : ''}`}
        onClick={() => onSelect?.(task.id)}
      >
        <button
          type="button"
          data-testid="task-toggle"
          aria-label={done ? 'Mark as not done' : 'Mark as done'}
          className={`mt-0.5 shrink-0 ${done ? 'text-success' : option.color}`}
          onClick={(e) => {
            e.stopPropagation();
            onToggle(task.id, !done);
          }}
        >
          {done ? <CheckCircle2 size={16} /> : <Circle size={16} />}
        </button>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1.5">
            {task.priority !== 'none' && <span className={`h-1.5 w-1.5 shrink-0 rounded-full ${option.dot}`} />}
            <span
              data-testid="task-title"
              className={`truncate text-sm ${done ? 'text-text-tertiary line-through' : 'text-text-primary'}`}
            >
              {task.title}
            </span>
          </div>
          {!compact && (
            <div className="mt-0.5 flex flex-wrap items-center gap-2 text-xs text-text-tertiary">
              {task.due_date !== null && (
                <span data-testid="task-due" className={`flex items-center gap-1 ${dueDateClass(task.due_date)}`}>
                  <Calendar size={11} />
                  {formatDueDate(task.due_date)}
                </span>
              )}
              {task.recurrence_rule && <Repeat size={11} aria-label="Repeats" />}
              {task.thread_id && <Link size={11} aria-label="Linked to a conversation" />}
              {subs.length > 0 && (
                <span>
                  {doneSubs}/{subs.length}
                </span>
              )}
              {tags.map((tag, i) => (
                <span key={`${i}-${tag}`} className="rounded-full bg-bg-tertiary px-1.5 py-px">
                  {tag}
                </span>
              ))}
            </div>
          )}
        </div>
        <div className="flex shrink-0 items-center gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100">
          {subs.length > 0 && (
            <button
              type="button"
              aria-label={expanded ? 'Hide subtasks' : 'Show subtasks'}
              onClick={(e) => {
                e.stopPropagation();
                setExpanded(!expanded);
              }}
            >
              {expanded ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
            </button>
          )}
          {onDelete && (
            <button
              type="button"
              data-testid="task-delete"
              aria-label="Delete task"
              className="text-text-tertiary hover:text-red-500"
              onClick={(e) => {
                e.stopPropagation();
                onDelete(task.id);
              }}
            >
              <Trash2 size={14} />
            </button>
          )}
        </div>
      </div>
      {expanded && subs.length > 0 && (
        <div className="pl-6">
          {subs.map((sub) => (
            <TaskRow key={sub.id} task={sub} onToggle={onToggle} onSelect={onSelect} compact />
          ))}
        </div>
      )}
    </div>
  );
}
