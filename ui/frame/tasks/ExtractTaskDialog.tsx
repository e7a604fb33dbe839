// A task for a conversation, proposed by the assistant and edited before it
// is stored. Dates are local calendar dates both ways: a proposed instant is
// shown as its local date, and the chosen date is stored as local midnight,
// so the badge reads the day that was picked.
import { Loader2, Sparkles, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { extractTaskWithAi } from '../../calendar/tasks/extract';
import { insertTask, type TaskPriority } from '../../calendar/tasks/tasks';
import { localDateInputValue, localMidnightSeconds, PRIORITY_OPTIONS } from '../../calendar/tasks/taskView';
import type { MessageRow } from '../../store/messages';
import { choiceHandlers } from '../kit/choice';
import { Modal } from '../kit/Modal';
import { refreshIncompleteCount } from './taskActions';
import { inputHandlers } from '../kit/choice';

export interface ExtractTaskDialogProps {
  isOpen: boolean;
  onClose(): void;
  threadId: string;
  accountId: string;
  messages: MessageRow[];
  onCreated?(taskId: string): void;
}

const messageOf = (reason: unknown, fallback: string) =>
  reason instanceof Error && reason.message ? reason.message : typeof reason === 'string' && reason ? reason : fallback;

const fieldClass = 'w-full rounded border border-border-primary bg-bg-primary px-2 py-1 text-sm text-text-primary';

export function ExtractTaskDialog({ isOpen, onClose, threadId, accountId, messages, onCreated }: ExtractTaskDialogProps) {
  const [extracting, setExtracting] = useState(false);
  const [extractError, setExtractError] = useState<string | null>(null);
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [priority, setPriority] = useState<TaskPriority>('medium');
  const [dueDate, setDueDate] = useState('');
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const titleRef = useRef<HTMLInputElement>(null);
  const messagesRef = useRef(messages);
  messagesRef.current = messages;

  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    setExtracting(true);
    setExtractError(null);
    setSaveError(null);
    setTitle('');
    setDescription('');
    setPriority('medium');
    setDueDate('');
    extractTaskWithAi(threadId, accountId, messagesRef.current).then(
      (task) => {
        if (!live) return;
        setTitle(task.title);
        setDescription(task.description ?? '');
        setPriority(task.priority);
        setDueDate(task.dueDate !== null ? localDateInputValue(task.dueDate) : '');
        setExtracting(false);
      },
      (reason: unknown) => {
        if (!live) return;
        setExtractError(messageOf(reason, 'Failed to extract task'));
        setExtracting(false);
      },
    );
    return () => {
      live = false;
    };
  }, [isOpen, threadId, accountId]);

  useEffect(() => {
    if (!extracting && extractError === null) titleRef.current?.focus();
  }, [extracting, extractError]);

  const create = async () => {
    setSaving(true);
    setSaveError(null);
    try {
      const trimmed = description.trim();
      const id = await insertTask({
        accountId,
        title: title.trim(),
        description: trimmed === '' ? null : trimmed,
        priority,
        dueDate: localMidnightSeconds(dueDate),
        threadId,
        threadAccountId: accountId,
      });
      await refreshIncompleteCount(accountId);
      onCreated?.(id);
      onClose();
    } catch (reason) {
      setSaveError(messageOf(reason, 'Failed to create task'));
    } finally {
      setSaving(false);
    }
  };

  const header = () => (
    <div className="flex items-center gap-2 border-b border-border-secondary px-4 py-3">
      <Sparkles size={16} className="text-accent" />
      <h2 className="flex-1 text-sm font-semibold text-text-primary">Create Task from Email</h2>
      <button type="button" aria-label="Close" className="text-text-tertiary hover:text-text-primary" onClick={onClose}>
        <X size={14} />
      </button>
    </div>
  );

  return (
    <Modal isOpen={isOpen} onClose={onClose} width="w-96" renderHeader={header}>
      <div data-testid="extract-task-dialog" className="flex flex-col gap-3 p-4">
        {extracting ? (
          <div className="flex items-center gap-2 text-sm text-text-secondary">
            <Loader2 size={16} className="animate-spin" />
            Extracting task from email...
          </div>
        ) : extractError !== null ? (
          <p data-testid="extract-task-error" className="text-sm text-danger">
            {extractError}
          </p>
        ) : (
          <>
            <label className="flex flex-col gap-1 text-xs text-text-secondary">
              Title
              <input data-testid="extract-title" ref={titleRef} className={fieldClass} value={title} {...inputHandlers((e) => setTitle(e.target.value))} />
            </label>
            <label className="flex flex-col gap-1 text-xs text-text-secondary">
              Description
              <textarea data-testid="extract-description" rows={3} className={fieldClass} value={description} {...inputHandlers((e) => setDescription(e.target.value))} />
            </label>
            <label className="flex flex-col gap-1 text-xs text-text-secondary">
              Priority
              <select data-testid="extract-priority" className={fieldClass} value={priority} {...choiceHandlers((value) => setPriority(value as TaskPriority))}>
                {PRIORITY_OPTIONS.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="flex flex-col gap-1 text-xs text-text-secondary">
              Due date
              <input data-testid="extract-due" type="date" className={fieldClass} value={dueDate} {...inputHandlers((e) => setDueDate(e.target.value))} />
            </label>
            {saveError !== null && (
              <p data-testid="extract-save-error" className="text-xs text-danger">
                {saveError}
              </p>
            )}
          </>
        )}
        {!extracting && extractError === null && (
          <div className="flex justify-end gap-2">
            <button type="button" className="rounded px-3 py-1 text-sm text-text-secondary hover:bg-bg-hover" onClick={onClose}>
              Cancel
            </button>
            <button
              type="button"
              data-testid="extract-create"
              disabled={saving || title.trim() === ''}
              className="rounded bg-accent px-3 py-1 text-sm text-white disabled:opacity-50"
              onClick={() => void create()}
            >
              {saving ? 'Creating...' : 'Create Task'}
            </button>
          </div>
        )}
      </div>
    </Modal>
  );
}
