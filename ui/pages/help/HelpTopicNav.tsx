import { openHelp } from '../../frame/router/navigation';
import type { HelpCategory } from './helpTopics';

export interface HelpTopicNavProps {
  categories: readonly HelpCategory[];
  activeId: string;
}

export function HelpTopicNav({ categories, activeId }: HelpTopicNavProps) {
  return (
    <nav className="w-48 shrink-0 space-y-0.5 overflow-y-auto border-r border-border-primary p-2" aria-label="Help topics">
      {categories.map((category) => {
        const active = category.id === activeId;
        const Icon = category.icon;
        return (
          <button
            key={category.id}
            type="button"
            data-help-topic={category.id}
            aria-current={active ? 'page' : undefined}
            onClick={() => void openHelp(category.id)}
            className={`flex w-full items-start gap-2 rounded-md px-3 py-1.5 text-left text-sm ${
              active ? 'bg-bg-selected font-medium text-accent' : 'text-text-secondary hover:bg-bg-hover'
            }`}
          >
            <Icon size={15} className="mt-0.5 shrink-0" />
            <span className="leading-snug">{category.label}</span>
          </button>
        );
      })}
    </nav>
  );
}
