// The thread list's empty state.
import { Filter, FolderSearch } from 'lucide-react';

import { emptyListText } from './emptyStates';
import { useMailPage, type ListReadFilter } from './mailPage';

export interface EmptyListStateProps {
  searchQuery: string;
  activeAccountId: string | null;
  activeLabel: string;
  readFilter: ListReadFilter;
  activeCategory: string;
}

export function EmptyListState({ searchQuery, activeAccountId, activeLabel, readFilter, activeCategory }: EmptyListStateProps) {
  const { kit } = useMailPage();
  const text = emptyListText(searchQuery, activeAccountId, activeLabel, readFilter, activeCategory);
  const pictures = kit.illustrations;
  const picture =
    text.kind === 'search' ? pictures.noResults : text.kind === 'account' ? pictures.noAccount : text.kind === 'inbox' ? pictures.inbox : pictures.emptyBox;
  return (
    <div data-testid="empty-list" data-empty-title={text.title} className="flex flex-1">
      {text.kind === 'filter' || text.kind === 'smartFolder' ? (
        <kit.EmptyState title={text.title} subtitle={text.subtitle} icon={text.kind === 'filter' ? Filter : FolderSearch} />
      ) : (
        <kit.EmptyState title={text.title} subtitle={text.subtitle} illustration={picture} />
      )}
    </div>
  );
}
