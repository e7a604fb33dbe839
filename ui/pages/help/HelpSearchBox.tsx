import { Search, X } from 'lucide-react';
import { inputHandlers } from '../../frame/kit/choice';

export interface HelpSearchBoxProps {
  value: string;
  onChange(value: string): void;
}

export function HelpSearchBox({ value, onChange }: HelpSearchBoxProps) {
  return (
    <div className="relative mb-6">
      <Search size={15} className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-text-tertiary" />
      <input
        type="text"
        aria-label="Search help topics"
        placeholder="Search help topics..."
        value={value}
        {...inputHandlers((e) => onChange(e.target.value))}
        data-help-search
        className="w-full rounded-md border border-border-primary bg-bg-secondary py-2 pl-9 pr-9 text-sm text-text-primary placeholder:text-text-tertiary focus:border-accent focus:outline-none"
      />
      {value !== '' && (
        <button
          type="button"
          aria-label="Clear search"
          title="Clear search"
          data-help-search-clear
          onClick={() => onChange('')}
          className="absolute right-2 top-1/2 -translate-y-1/2 rounded p-1 text-text-tertiary hover:bg-bg-hover"
        >
          <X size={14} />
        </button>
      )}
    </div>
  );
}
