// The thread list's empty state.
import { Filter, FolderSearch } from 'lucide-react';
import { useEffect, useState } from 'react';

import { getAccount } from '../../store/accounts';

import { emptyListText } from './emptyStates';
import { useMailPage, type ListReadFilter } from './mailPage';

export interface EmptyListStateProps {
  searchQuery: string;
  activeAccountId: string | null;
  activeLabel: string;
  readFilter: ListReadFilter;
  activeCategory: string;
}

// Whether the account's first whole synchronisation is still to finish: no
// cursor stored yet. Read again after each synchronisation.
function useFirstSync(accountId: string | null): boolean {
  const [first, setFirst] = useState(false);
  useEffect(() => {
    if (accountId === null) {
      setFirst(false);
      return;
    }
    let current = true;
    const read = () =>
      void getAccount(accountId)
        .then((row) => current && setFirst(row !== null && row.history_id === null))
        .catch((error) => console.warn('The account could not be read:', error));
    read();
    window.addEventListener('tamsel-sync-done', read);
    return () => {
      current = false;
      window.removeEventListener('tamsel-sync-done', read);
    };
  }, [accountId]);
  return first;
}

export function EmptyListState({ searchQuery, activeAccountId, activeLabel, readFilter, activeCategory }: EmptyListStateProps) {
  const { kit } = useMailPage();
  const firstSync = useFirstSync(activeAccountId);
  const text = emptyListText(searchQuery, activeAccountId, activeLabel, readFilter, activeCategory, firstSync);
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
