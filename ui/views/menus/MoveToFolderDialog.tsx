// The palette that moves threads to a system folder or a user label.
import { Archive, Ban, Folder, Inbox, Search, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { useAccountStore } from '../../store/accountStore';
import { useLabelStore } from '../../store/labelStore';
import { isSystemLabel } from '../../store/labels';
import { ARCHIVE_TARGET, moveThreadTo, type MoveTarget } from '../thread/threadCommands';
import { inputHandlers } from '../../frame/kit/choice';

export const MOVE_TARGETS: readonly (MoveTarget & { type: 'system' })[] = [
  { type: 'system', id: 'INBOX', label: 'Inbox' },
  { type: 'system', id: ARCHIVE_TARGET, label: 'Archive' },
  { type: 'system', id: 'TRASH', label: 'Trash' },
  { type: 'system', id: 'SPAM', label: 'Spam' },
];

const ICONS: Record<string, ReactNode> = {
  INBOX: <Inbox size={14} />,
  [ARCHIVE_TARGET]: <Archive size={14} />,
  TRASH: <Trash2 size={14} />,
  SPAM: <Ban size={14} />,
};

export const OPEN_TRANSITION_MS = 150;

export function filterMoveTargets(targets: readonly MoveTarget[], filter: string): MoveTarget[] {
  const wanted = filter.trim().toLowerCase();
  return wanted === '' ? [...targets] : targets.filter((t) => t.label.toLowerCase().includes(wanted));
}

export async function moveThreads(accountId: string, threadIds: readonly string[], target: MoveTarget): Promise<void> {
  for (const threadId of threadIds) {
    try {
      await moveThreadTo(accountId, threadId, target);
    } catch (error) {
      // One thread's failure does not hold back the others.
      console.error('Failed to move thread:', error);
    }
  }
  window.dispatchEvent(new Event('tamsel-sync-done'));
}

export interface MoveToFolderDialogProps {
  isOpen: boolean;
  threadIds: string[];
  onClose(): void;
}

export function MoveToFolderDialog({ isOpen, threadIds, onClose }: MoveToFolderDialogProps) {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const labels = useLabelStore((s) => s.labels);
  const [filter, setFilter] = useState('');
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  const targets = useMemo<MoveTarget[]>(
    () => [
      ...MOVE_TARGETS,
      ...labels
        .filter((l) => l.accountId === accountId && !isSystemLabel(l.id) && l.type === 'user')
        .map((l) => ({ type: 'label' as const, id: l.id, label: l.name })),
    ],
    [labels, accountId],
  );
  const shown = useMemo(() => filterMoveTargets(targets, filter), [targets, filter]);

  useEffect(() => {
    if (!isOpen) return;
    const timer = setTimeout(() => {
      setFilter('');
      setHighlight(0);
      input.current?.focus();
    }, OPEN_TRANSITION_MS);
    return () => clearTimeout(timer);
  }, [isOpen]);

  useEffect(() => {
    list.current?.querySelector(`[data-index="${highlight}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight]);

  if (!isOpen) return null;

  const choose = (target: MoveTarget | undefined) => {
    if (!target || !accountId || threadIds.length === 0) return;
    onClose();
    void moveThreads(accountId, threadIds, target);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setHighlight((h) => Math.min(shown.length - 1, h + 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setHighlight((h) => Math.max(0, h - 1));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      choose(shown[highlight]);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    }
  };

  return (
    <div className="fixed inset-0 z-50" data-move-to-folder onKeyDown={onKeyDown}>
      <div className="absolute inset-0 bg-black/30" data-testid="move-backdrop" onClick={onClose} />
      <div className="relative mx-auto mt-[20vh] w-full max-w-md overflow-hidden rounded-xl border border-border-primary bg-surface-modal shadow-xl">
        <div className="flex items-center gap-2 border-b border-border-secondary px-3 py-2">
          <Search size={14} className="text-text-tertiary" />
          <input
            ref={input}
            value={filter}
            placeholder="Move to..."
            {...inputHandlers((e) => {
              setFilter(e.target.value);
              setHighlight(0);
            })}
            className="flex-1 bg-transparent text-sm outline-none"
          />
        </div>
        <div ref={list} className="max-h-64 overflow-y-auto py-1" role="listbox">
          {shown.length === 0 ? (
            <p className="px-3 py-2 text-sm text-text-tertiary">No matching folders or labels</p>
          ) : (
            shown.map((t, i) => (
              <button
                key={`${t.type}-${t.id}`}
                type="button"
                role="option"
                aria-selected={i === highlight}
                data-index={i}
                data-target={t.id}
                onMouseEnter={() => setHighlight(i)}
                onClick={() => choose(t)}
                className={`flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm ${i === highlight ? 'bg-bg-hover' : ''}`}
              >
                {t.type === 'system' ? ICONS[t.id] : <Folder size={14} />}
                <span className="flex-1">{t.label}</span>
                {t.type === 'system' && <span className="text-xs text-text-tertiary">System</span>}
              </button>
            ))
          )}
        </div>
        <div className="flex gap-3 border-t border-border-secondary px-3 py-1.5 text-xs text-text-tertiary">
          <span>
            <kbd>↑↓</kbd> navigate
          </span>
          <span>
            <kbd>↵</kbd> select
          </span>
          <span>
            <kbd>esc</kbd> close
          </span>
        </div>
      </div>
    </div>
  );
}
