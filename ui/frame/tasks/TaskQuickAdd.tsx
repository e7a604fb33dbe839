// One line to add a task: the trimmed text is the title, taken whole.
import { Plus } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';
import { inputHandlers } from '../kit/choice';

export interface TaskQuickAddProps {
  onAdd(title: string): void;
  placeholder?: string;
}

export function TaskQuickAdd({ onAdd, placeholder = 'Add a task...' }: TaskQuickAddProps) {
  const [text, setText] = useState('');
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const title = text.trim();
    if (title === '') return;
    onAdd(title);
    setText('');
  };
  return (
    <div className="flex items-center gap-2 border-b border-border-secondary px-3 py-2">
      <Plus size={16} className="shrink-0 text-text-tertiary" />
      <input
        data-testid="task-quick-add"
        className="min-w-0 flex-1 bg-transparent text-sm text-text-primary outline-none placeholder:text-text-tertiary"
        value={text}
        placeholder={placeholder}
        {...inputHandlers((e) => setText(e.target.value))}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}
