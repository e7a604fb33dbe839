// Creating or editing one label, in the settings list or under a label of the
// sidebar. The change goes to the account's mail service first; a refusal
// keeps the editor open with the service's own text.
import { Check, X } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { useLabelStore, type LabelColor } from '../../../store/labelStore';
import { LABEL_COLORS, type LabelItem } from '../../../store/labels';
import { inputHandlers } from '../../../frame/kit/choice';

export interface LabelEditorProps {
  accountId: string;
  // Editing this label; creating a new one when neither is given.
  label?: LabelItem;
  // The sidebar names the label by id; it is looked up in the label store.
  labelId?: string;
  onDone(): void;
  variant?: 'settings' | 'sidebar';
}

function initialColor(label: LabelItem | undefined): LabelColor | null {
  if (!label?.colorBg) return null;
  return { backgroundColor: label.colorBg, textColor: label.colorFg ?? '#000000' };
}

const messageOf = (reason: unknown) =>
  (reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : '') || 'Failed to save label';

export function LabelEditor({ accountId, label: given, labelId, onDone, variant = 'settings' }: LabelEditorProps) {
  const looked = useLabelStore((s) => (labelId === undefined ? undefined : s.labels.find((l) => l.id === labelId)));
  const label = given ?? looked;
  const editing = label !== undefined;
  const [name, setName] = useState(label?.name ?? '');
  const [color, setColor] = useState<LabelColor | null>(() => initialColor(label));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const busy = useRef(false);
  useEffect(() => input.current?.focus(), []);

  const small = variant === 'sidebar';
  const trimmed = name.trim();

  const save = async () => {
    if (trimmed === '' || busy.current) return;
    busy.current = true;
    setSaving(true);
    setError(null);
    const store = useLabelStore.getState();
    try {
      if (label !== undefined) await store.updateLabel(accountId, label.id, { name: trimmed, color });
      else await store.createLabel(accountId, trimmed, color ?? undefined);
      busy.current = false;
      setSaving(false);
      onDone();
    } catch (reason) {
      busy.current = false;
      setSaving(false);
      setError(messageOf(reason));
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      void save();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onDone();
    }
  };

  const swatch = small ? 'h-4 w-4' : 'h-5 w-5';
  return (
    <div
      data-label-editor={variant}
      onKeyDown={onKeyDown}
      className={`rounded-md border border-border-primary bg-bg-secondary ${small ? 'm-1 space-y-1.5 p-2' : 'space-y-2 p-3'}`}
    >
      {error !== null && (
        <div role="alert" className="flex items-start justify-between gap-2 rounded bg-danger/10 px-2 py-1 text-xs text-danger">
          <span>{error}</span>
          <button type="button" aria-label="Dismiss" title="Dismiss" onClick={() => setError(null)}>
            <X size={12} />
          </button>
        </div>
      )}
      <input
        ref={input}
        value={name}
        placeholder="Label name"
        aria-label="Label name"
        {...inputHandlers((e) => setName(e.target.value))}
        className={`w-full rounded border border-border-primary bg-bg-tertiary text-text-primary outline-none focus:border-accent ${
          small ? 'px-2 py-1 text-xs' : 'px-3 py-1.5 text-sm'
        }`}
      />
      <div className="flex flex-wrap gap-1" role="group" aria-label="Label color">
        <button
          type="button"
          title="No color"
          aria-label="No color"
          aria-pressed={color === null}
          onClick={() => setColor(null)}
          className={`${swatch} rounded-full border border-dashed border-border-primary ${color === null ? 'ring-2 ring-accent' : ''}`}
        />
        {LABEL_COLORS.map(([bg, fg]) => {
          const chosen = color?.backgroundColor === bg;
          return (
            <button
              key={bg}
              type="button"
              title={bg}
              aria-label={bg}
              aria-pressed={chosen}
              onClick={() => setColor({ backgroundColor: bg, textColor: fg })}
              style={{ backgroundColor: bg, color: fg }}
              className={`${swatch} flex items-center justify-center rounded-full ${chosen ? 'ring-2 ring-accent' : ''}`}
            >
              {chosen && <Check size={10} />}
            </button>
          );
        })}
      </div>
      <div className="flex gap-2">
        <button
          type="button"
          disabled={trimmed === '' || saving}
          onClick={() => void save()}
          className="rounded bg-accent px-3 py-1 text-xs font-medium text-white disabled:opacity-50"
        >
          {saving ? 'Saving...' : editing ? 'Update' : 'Save'}
        </button>
        <button type="button" onClick={onDone} className="rounded px-3 py-1 text-xs text-text-secondary hover:bg-bg-hover">
          Cancel
        </button>
      </div>
    </div>
  );
}

// The sidebar's editor, installed into the frame's engines.
export function SidebarLabelEditor(props: { accountId: string; labelId?: string; variant: 'sidebar'; onDone(): void }) {
  return <LabelEditor {...props} />;
}
