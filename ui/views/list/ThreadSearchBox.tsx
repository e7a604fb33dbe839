// The list's search box, with "Save as Smart Folder" for a query worth keeping.
import { FolderPlus, Search, X } from 'lucide-react';
import { useRef, useState } from 'react';

import { useAccountStore } from '../../store/accountStore';
import { useSmartFolderStore } from '../../store/smartFolderStore';
import { useThreadStore } from '../../store/threadStore';
import { useMailPage } from './mailPage';
import { clearListSearch, MIN_SEARCH_LENGTH, typeListSearch } from './searchState';
import { inputHandlers } from '../../frame/kit/choice';

export function ThreadSearchBox() {
  const { kit } = useMailPage();
  const query = useThreadStore((s) => s.searchQuery);
  const accountId = useAccountStore((s) => s.activeAccountId);
  const input = useRef<HTMLInputElement>(null);
  const [saving, setSaving] = useState(false);
  const trimmed = query.trim();

  return (
    <div className="flex items-center gap-1 px-3 pt-3">
      <div className="relative flex flex-1 items-center">
        <Search size={14} className="pointer-events-none absolute left-2 text-text-tertiary" />
        <input
          ref={input}
          data-testid="thread-search"
          type="text"
          value={query}
          placeholder="Search... (from: to: has:attachment)"
          {...inputHandlers((e) => typeListSearch(e.target.value, accountId))}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              clearListSearch();
              input.current?.blur();
            }
          }}
          className="w-full rounded-md border border-border-primary bg-bg-secondary py-1.5 pl-7 pr-7 text-sm text-text-primary outline-none focus:border-accent"
        />
        {query !== '' && (
          <button
            type="button"
            title="Clear search"
            onClick={() => {
              clearListSearch();
              input.current?.focus();
            }}
            className="absolute right-1.5 rounded p-0.5 text-text-tertiary hover:bg-bg-hover"
          >
            <X size={12} />
          </button>
        )}
      </div>
      {trimmed.length >= MIN_SEARCH_LENGTH && (
        <button type="button" title="Save as Smart Folder" onClick={() => setSaving(true)} className="rounded p-1.5 text-text-secondary hover:bg-bg-hover">
          <FolderPlus size={14} />
        </button>
      )}
      {saving && (
        <kit.InputDialog
          isOpen
          title="Save as Smart Folder"
          fields={[{ key: 'name', label: 'Name', defaultValue: trimmed, required: true }]}
          submitLabel="Save"
          onClose={() => setSaving(false)}
          onSubmit={(values) => {
            const name = (values.name ?? '').trim();
            if (name === '') return;
            setSaving(false);
            void useSmartFolderStore
              .getState()
              .createFolder(name, useThreadStore.getState().searchQuery.trim(), accountId)
              .catch((e) => console.error('Failed to save smart folder:', e));
          }}
        />
      )}
    </div>
  );
}
