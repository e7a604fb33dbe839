// Controls the rule editors share: the criteria fields, a row's switch,
// edit and delete, and the account's user labels.
import { Pencil, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';

import { Button, TextField } from '../../../frame/kit';
import { getLabelsForAccount, type LabelRow } from '../../../store/labels';
import { Switch } from '../blocks';
import type { CriteriaForm } from './ruleForms';

export function CriteriaFields({ value, onChange }: { value: CriteriaForm; onChange(next: CriteriaForm): void }) {
  const text = (key: 'from' | 'to' | 'subject' | 'body', placeholder: string) => (
    <TextField
      aria-label={placeholder}
      placeholder={placeholder}
      value={value[key]}
      onChange={(e) => onChange({ ...value, [key]: e.target.value })}
    />
  );
  return (
    <div className="grid grid-cols-2 gap-2">
      {text('from', 'From contains...')}
      {text('to', 'To contains...')}
      {text('subject', 'Subject contains...')}
      {text('body', 'Body contains...')}
      <label className="flex items-center gap-2 text-sm text-text-secondary">
        <input type="checkbox" checked={value.hasAttachment} onChange={(e) => onChange({ ...value, hasAttachment: e.target.checked })} />
        Has attachment
      </label>
    </div>
  );
}

export interface RowControlsProps {
  name: string;
  enabled: boolean;
  onToggle(): void;
  onEdit(): void;
  onDelete(): void;
}

export function RowControls({ name, enabled, onToggle, onEdit, onDelete }: RowControlsProps) {
  const tip = enabled ? 'Disable' : 'Enable';
  return (
    <div className="flex shrink-0 items-center gap-1">
      <Switch label={`${tip} ${name}`} title={tip} checked={enabled} onToggle={onToggle} />
      <Button size="xs" iconOnly title="Edit" aria-label="Edit" onClick={onEdit} icon={<Pencil size={14} />} />
      <Button size="xs" iconOnly title="Delete" aria-label="Delete" onClick={onDelete} icon={<Trash2 size={14} />} />
    </div>
  );
}

export function DisabledBadge() {
  return <span className="rounded bg-bg-tertiary px-1.5 py-0.5 text-[10px] text-text-tertiary">Disabled</span>;
}

// The account's labels of type "user", reloaded when the account changes.
export function useUserLabels(accountId: string | null): LabelRow[] {
  const [labels, setLabels] = useState<LabelRow[]>([]);
  useEffect(() => {
    let live = true;
    setLabels([]);
    if (accountId === null) return;
    getLabelsForAccount(accountId).then(
      (rows) => live && setLabels(rows.filter((r) => r.type === 'user')),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [accountId]);
  return labels;
}

// Runs a write and then a reload; failures are not shown.
export async function quietly(work: () => Promise<unknown>): Promise<void> {
  try {
    await work();
  } catch {
    // The list shows what is stored after the reload.
  }
}

// Rows of the selected account, reloaded when it changes; an answer for an
// account no longer selected is dropped.
export function useAccountRows<T>(
  accountId: string | null,
  load: (accountId: string) => Promise<T[]>,
): [T[], () => Promise<void>] {
  const [rows, setRows] = useState<T[]>([]);
  const selected = useRef(accountId);
  selected.current = accountId;
  const reload = async () => {
    const wanted = selected.current;
    if (wanted === null) return setRows([]);
    try {
      const next = await load(wanted);
      if (selected.current === wanted) setRows(next);
    } catch {
      // Not shown: the list stays as it was.
    }
  };
  useEffect(() => {
    setRows([]);
    void reload();
  }, [accountId]);
  return [rows, reload];
}

export interface RowStore {
  remove(id: string): Promise<unknown>;
  setEnabled(id: string, enabled: boolean): Promise<unknown>;
}

// What a row's switch and delete do in every editor: a deleted row takes a
// form open on it along, and the list is read again either way.
export function rowActions<F extends { editingId: string | null }>(
  store: RowStore,
  closed: F,
  setForm: Dispatch<SetStateAction<F>>,
  reload: () => Promise<void>,
) {
  return {
    async remove(id: string) {
      await quietly(() => store.remove(id));
      setForm((current) => (current.editingId === id ? closed : current));
      await reload();
    },
    async toggle(row: { id: string; is_enabled: number }) {
      await quietly(() => store.setEnabled(row.id, row.is_enabled !== 1));
      await reload();
    },
  };
}
