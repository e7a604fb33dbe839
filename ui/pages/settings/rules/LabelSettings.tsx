// The selected account's user labels: reorder, edit, delete, add.
import { ChevronDown, ChevronUp, Pencil, Trash2, X } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button } from '../../../frame/kit';
import { useAccountStore } from '../../../store/accountStore';
import { useLabelStore } from '../../../store/labelStore';
import { LabelEditor } from './LabelEditor';

// "new" or the id of the label being edited.
type Open = string | null;

const messageOf = (reason: unknown) =>
  (reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : '') || 'Failed to delete label';

export function LabelSettings() {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const labels = useLabelStore((s) => s.labels);
  const [open, setOpen] = useState<Open>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setOpen(null);
    if (accountId !== null) void useLabelStore.getState().loadLabels(accountId);
    else useLabelStore.getState().clearLabels();
  }, [accountId]);

  if (accountId === null) return null;

  const move = (index: number, by: -1 | 1) => {
    const ids = labels.map((l) => l.id);
    [ids[index], ids[index + by]] = [ids[index + by], ids[index]];
    void useLabelStore
      .getState()
      .reorderLabels(accountId, ids)
      .catch(() => {});
  };

  const remove = async (labelId: string) => {
    setError(null);
    try {
      await useLabelStore.getState().deleteLabel(accountId, labelId);
      setOpen((current) => (current === labelId ? null : current));
    } catch (reason) {
      setError(messageOf(reason));
    }
  };

  return (
    <div className="space-y-2" data-settings-editor="labels">
      {error !== null && (
        <div role="alert" data-label-error="" className="flex items-start justify-between gap-2 rounded bg-danger/10 px-3 py-2 text-xs text-danger">
          <span>{error}</span>
          <button type="button" aria-label="Dismiss" title="Dismiss" onClick={() => setError(null)}>
            <X size={12} />
          </button>
        </div>
      )}
      {labels.length === 0 && open === null && <p className="text-sm text-text-tertiary">No user labels</p>}
      {labels.map((label, index) => (
        <div key={label.id}>
          <div className="flex items-center gap-2 rounded px-2 py-1 hover:bg-bg-hover" data-label-row={label.id}>
            <span
              className={`h-3 w-3 shrink-0 rounded-full ${label.colorBg ? '' : 'bg-text-tertiary/30'}`}
              style={label.colorBg ? { backgroundColor: label.colorBg } : undefined}
            />
            <span className="flex-1 truncate text-sm text-text-primary">{label.name}</span>
            <Button size="xs" iconOnly title="Move up" aria-label="Move up" disabled={index === 0} onClick={() => move(index, -1)} icon={<ChevronUp size={14} />} />
            <Button
              size="xs"
              iconOnly
              title="Move down"
              aria-label="Move down"
              disabled={index === labels.length - 1}
              onClick={() => move(index, 1)}
              icon={<ChevronDown size={14} />}
            />
            <Button size="xs" iconOnly title="Edit" aria-label="Edit" onClick={() => setOpen(label.id)} icon={<Pencil size={14} />} />
            <Button size="xs" iconOnly title="Delete" aria-label="Delete" onClick={() => void remove(label.id)} icon={<Trash2 size={14} />} />
          </div>
          {open === label.id && <LabelEditor key={label.id} accountId={accountId} label={label} onDone={() => setOpen(null)} />}
        </div>
      ))}
      {open === 'new' && <LabelEditor accountId={accountId} onDone={() => setOpen(null)} />}
      {open === null && (
        <Button size="sm" onClick={() => setOpen('new')}>
          + Add label
        </Button>
      )}
    </div>
  );
}
