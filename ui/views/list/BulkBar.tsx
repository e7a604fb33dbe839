// Actions on the multi-selection: each thread leaves the list at once and
// goes through the email-action executor, which reports failures per thread.
import { Archive, ShieldAlert, Trash2, X } from 'lucide-react';

import { archiveThread, permanentDeleteThread, spamThread, trashThread } from '../../providers/emailActions';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';

export type BulkAction = 'archive' | 'delete' | 'spam';

// Runs the action for every thread in order. A permanent delete's local rows
// are the executor's to remove, once the server has deleted the messages.
export async function runBulkAction(action: BulkAction, accountId: string, view: string, threadIds: readonly string[]): Promise<void> {
  useThreadStore.getState().removeThreads(threadIds);
  const what = action === 'archive' ? 'Bulk archive failed:' : action === 'delete' ? 'Bulk delete failed:' : 'Bulk spam failed:';
  for (const id of threadIds) {
    try {
      if (action === 'archive') await archiveThread(accountId, id, []);
      else if (action === 'spam') await spamThread(accountId, id, [], view !== 'spam');
      else if (view === 'trash') await permanentDeleteThread(accountId, id, []);
      else await trashThread(accountId, id, []);
    } catch (error) {
      console.error(what, error);
    }
  }
}

export function BulkBar({ accountId, view, filtered }: { accountId: string | null; view: string; filtered: readonly ThreadItem[] }) {
  const selected = useThreadStore((s) => s.selectedThreadIds);
  if (selected.size === 0) return null;
  const act = (action: BulkAction) => {
    if (!accountId) return;
    void runBulkAction(action, accountId, view, [...useThreadStore.getState().selectedThreadIds]);
  };
  const button = 'flex items-center gap-1 rounded px-2 py-1 text-xs text-text-secondary hover:bg-bg-hover';
  return (
    <div data-testid="bulk-bar" style={{ animation: 'slideDown 150ms ease-out' }} className="flex items-center gap-2 border-b border-border-primary bg-bg-secondary px-3 py-1.5">
      <span className="text-xs font-medium text-text-primary">{selected.size} selected</span>
      {selected.size < filtered.length && (
        <button type="button" className={button} onClick={() => useThreadStore.setState({ selectedThreadIds: new Set(filtered.map((t) => t.id)) })}>
          Select all
        </button>
      )}
      <span className="flex-1" />
      <button type="button" title="Archive selected" className={button} onClick={() => act('archive')}>
        <Archive size={14} /> Archive selected
      </button>
      <button type="button" title="Delete selected" className={button} onClick={() => act('delete')}>
        <Trash2 size={14} /> Delete selected
      </button>
      <button type="button" title={view === 'spam' ? 'Not spam' : 'Report spam'} className={button} onClick={() => act('spam')}>
        <ShieldAlert size={14} /> {view === 'spam' ? 'Not spam' : 'Report spam'}
      </button>
      <button type="button" title="Clear selection" className={button} onClick={() => useThreadStore.getState().clearMultiSelect()}>
        <X size={14} /> Clear selection
      </button>
    </div>
  );
}
