// The selected account's quick steps: chains of thread actions run from the
// thread menu. An account without any gets the presets.
import { GripVertical, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button, choiceHandlers, TextField } from '../../../frame/kit';
import { ALL_CATEGORIES } from '../../../organisation/categories';
import { describeQuickStepActions, ensureQuickStepPresets } from '../../../organisation/quickStepPresets';
import {
  deleteQuickStep,
  getQuickSteps,
  insertQuickStep,
  parseQuickStepActions,
  QUICK_STEP_ACTIONS,
  updateQuickStep,
  type QuickStepActionConfig,
  type QuickStepRow,
} from '../../../organisation/quickSteps';
import { useAccountStore } from '../../../store/accountStore';
import type { LabelRow } from '../../../store/labels';
import { actionOfType, quickStepFields, SNOOZE_DURATIONS, withParams, type QuickStepForm } from './ruleForms';
import { DisabledBadge, quietly, RowControls, rowActions, useAccountRows, useUserLabels } from './ruleParts';

interface Form extends QuickStepForm {
  open: boolean;
  editingId: string | null;
}

const CLOSED: Form = { open: false, editingId: null, name: '', description: '', shortcut: '', icon: '', continueOnError: false, actions: [] };

const loadQuickSteps = async (accountId: string) => {
  await ensureQuickStepPresets(accountId);
  return getQuickSteps(accountId);
};

const SELECT = 'rounded border border-border-primary bg-bg-tertiary px-2 py-1 text-sm';

function ActionRow({
  index,
  action,
  labels,
  onChange,
  onRemove,
}: {
  index: number;
  action: QuickStepActionConfig;
  labels: LabelRow[];
  onChange(next: QuickStepActionConfig): void;
  onRemove(): void;
}) {
  const needsLabel = action.type === 'applyLabel' || action.type === 'removeLabel';
  return (
    <div className="space-y-1 rounded bg-bg-secondary p-2" data-quick-step-action={index}>
      <div className="flex items-center gap-2">
        <span className="w-5 text-xs text-text-tertiary">{index + 1}.</span>
        <select aria-label={`Action ${index + 1}`} value={action.type} {...choiceHandlers((type) => onChange(actionOfType(type)))} className={`flex-1 ${SELECT}`}>
          {QUICK_STEP_ACTIONS.map((a) => (
            <option key={a.type} value={a.type}>
              {a.label}
            </option>
          ))}
        </select>
        <Button size="xs" iconOnly title="Remove action" aria-label="Remove action" onClick={onRemove} icon={<Trash2 size={14} />} />
      </div>
      {needsLabel && labels.length > 0 && (
        <select
          aria-label={`Label of action ${index + 1}`}
          value={action.params?.labelId ?? ''}
          {...choiceHandlers((labelId) => onChange(withParams(action, { labelId })))}
          className={`ml-7 ${SELECT}`}
        >
          <option value="">Select label...</option>
          {labels.map((l) => (
            <option key={l.id} value={l.id}>
              {l.name}
            </option>
          ))}
        </select>
      )}
      {action.type === 'moveToCategory' && (
        <select
          aria-label={`Category of action ${index + 1}`}
          value={action.params?.category ?? ''}
          {...choiceHandlers((category) => onChange(withParams(action, { category })))}
          className={`ml-7 ${SELECT}`}
        >
          <option value="">Select category...</option>
          {ALL_CATEGORIES.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
      )}
      {action.type === 'snooze' && (
        <select
          aria-label={`Duration of action ${index + 1}`}
          value={action.params?.snoozeDuration === undefined ? '' : String(action.params.snoozeDuration)}
          {...choiceHandlers((ms) => onChange(withParams(action, { snoozeDuration: Number(ms) })))}
          className={`ml-7 ${SELECT}`}
        >
          <option value="">Select duration...</option>
          {SNOOZE_DURATIONS.map(([label, ms]) => (
            <option key={ms} value={String(ms)}>
              {label}
            </option>
          ))}
        </select>
      )}
    </div>
  );
}

export function QuickStepSettings() {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [steps, reload] = useAccountRows<QuickStepRow>(accountId, loadQuickSteps);
  const labels = useUserLabels(accountId);
  const [form, setForm] = useState<Form>(CLOSED);
  useEffect(() => setForm(CLOSED), [accountId]);

  if (accountId === null) return null;

  const save = async () => {
    if (form.name.trim() === '' || form.actions.length === 0) return;
    const fields = quickStepFields(form, form.editingId !== null);
    await quietly(() => (form.editingId !== null ? updateQuickStep(form.editingId, fields) : insertQuickStep({ accountId, ...fields })));
    setForm(CLOSED);
    await reload();
  };

  const edit = (step: QuickStepRow) =>
    setForm({
      open: true,
      editingId: step.id,
      name: step.name,
      description: step.description ?? '',
      shortcut: step.shortcut ?? '',
      icon: step.icon ?? '',
      continueOnError: step.continue_on_error === 1,
      actions: parseQuickStepActions(step.actions_json),
    });

  const { remove, toggle } = rowActions(
    { remove: deleteQuickStep, setEnabled: (id, isEnabled) => updateQuickStep(id, { isEnabled }) },
    CLOSED,
    setForm,
    reload,
  );

  const setAction = (index: number, next: QuickStepActionConfig | null) =>
    setForm((f) => ({
      ...f,
      actions: next === null ? f.actions.filter((_, i) => i !== index) : f.actions.map((a, i) => (i === index ? next : a)),
    }));

  return (
    <div className="space-y-2" data-settings-editor="quick-steps">
      {steps.map((step) => (
        <div key={step.id} data-quick-step-row={step.id} className="flex items-center gap-2 rounded border border-border-primary px-3 py-2">
          <GripVertical size={14} className="shrink-0 text-text-tertiary" aria-hidden />
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <span className="truncate text-sm font-medium text-text-primary">{step.name}</span>
              {step.shortcut && (
                <kbd className="rounded border border-border-primary bg-bg-tertiary px-1 font-mono text-[10px] text-text-secondary">{step.shortcut}</kbd>
              )}
              {step.is_enabled !== 1 && <DisabledBadge />}
            </div>
            <div className="truncate text-xs text-text-tertiary" data-quick-step-summary="">
              {describeQuickStepActions(step.actions_json)}
            </div>
          </div>
          <RowControls
            name={step.name}
            enabled={step.is_enabled === 1}
            onToggle={() => void toggle(step)}
            onEdit={() => edit(step)}
            onDelete={() => void remove(step.id)}
          />
        </div>
      ))}
      {form.open ? (
        <div className="space-y-3 rounded border border-border-primary p-3" data-quick-step-form="">
          <TextField label="Quick step name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          <TextField label="Description (optional)" value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
          <TextField
            label="Shortcut (optional)"
            placeholder="e.g. Ctrl+Shift+1"
            className="font-mono"
            value={form.shortcut}
            onChange={(e) => setForm({ ...form, shortcut: e.target.value })}
          />
          <TextField
            label="Icon (optional)"
            placeholder="e.g. Archive, Star"
            value={form.icon}
            onChange={(e) => setForm({ ...form, icon: e.target.value })}
          />
          <div className="space-y-2">
            <div className="text-xs font-medium text-text-secondary">Action chain</div>
            {form.actions.map((action, index) => (
              <ActionRow
                key={index}
                index={index}
                action={action}
                labels={labels}
                onChange={(next) => setAction(index, next)}
                onRemove={() => setAction(index, null)}
              />
            ))}
            <Button size="xs" onClick={() => setForm((f) => ({ ...f, actions: [...f.actions, { type: 'archive' }] }))}>
              Add action
            </Button>
          </div>
          <label className="flex items-center gap-2 text-sm text-text-secondary">
            <input
              type="checkbox"
              checked={form.continueOnError}
              onChange={(e) => setForm({ ...form, continueOnError: e.target.checked })}
            />
            Continue on error (run remaining actions even if one fails)
          </label>
          <div className="flex gap-2">
            <Button variant="primary" disabled={form.name.trim() === '' || form.actions.length === 0} onClick={() => void save()}>
              {form.editingId !== null ? 'Update' : 'Save'}
            </Button>
            <Button onClick={() => setForm(CLOSED)}>Cancel</Button>
          </div>
        </div>
      ) : (
        <Button onClick={() => setForm({ ...CLOSED, open: true })}>+ Add quick step</Button>
      )}
    </div>
  );
}
