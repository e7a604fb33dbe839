// The selected account's filter rules: the criteria each one matches, its
// switch, and a form for adding and editing.
import { useEffect, useState } from 'react';

import { Button, choiceHandlers, TextField } from '../../../frame/kit';
import { deleteFilter, getFiltersForAccount, insertFilter, updateFilter, type FilterRuleRow } from '../../../organisation/filters';
import { useAccountStore } from '../../../store/accountStore';
import {
  actionsFromForm,
  actionsToForm,
  criteriaFromForm,
  criteriaToForm,
  describeCriteria,
  EMPTY_ACTIONS,
  EMPTY_CRITERIA,
  type ActionsForm,
  type CriteriaForm,
} from './ruleForms';
import { CriteriaFields, DisabledBadge, quietly, RowControls, rowActions, useAccountRows, useUserLabels } from './ruleParts';

interface FilterForm {
  open: boolean;
  editingId: string | null;
  name: string;
  criteria: CriteriaForm;
  actions: ActionsForm;
}

const CLOSED: FilterForm = { open: false, editingId: null, name: '', criteria: EMPTY_CRITERIA, actions: EMPTY_ACTIONS };

const ACTION_BOXES: readonly (readonly [key: 'archive' | 'star' | 'markRead' | 'trash', label: string])[] = [
  ['archive', 'Archive'],
  ['star', 'Star'],
  ['markRead', 'Mark as read'],
  ['trash', 'Trash'],
];

export function FilterSettings() {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [rules, reload] = useAccountRows<FilterRuleRow>(accountId, getFiltersForAccount);
  const labels = useUserLabels(accountId);
  const [form, setForm] = useState<FilterForm>(CLOSED);
  useEffect(() => setForm(CLOSED), [accountId]);

  if (accountId === null) return null;

  const save = async () => {
    const name = form.name.trim();
    if (name === '') return;
    const fields = { name, criteria: criteriaFromForm(form.criteria), actions: actionsFromForm(form.actions) };
    await quietly(() => (form.editingId !== null ? updateFilter(form.editingId, fields) : insertFilter({ accountId, ...fields })));
    setForm(CLOSED);
    await reload();
  };

  const edit = (rule: FilterRuleRow) =>
    setForm({
      open: true,
      editingId: rule.id,
      name: rule.name,
      criteria: criteriaToForm(rule.criteria_json),
      actions: actionsToForm(rule.actions_json),
    });

  const { remove, toggle } = rowActions(
    { remove: deleteFilter, setEnabled: (id, isEnabled) => updateFilter(id, { isEnabled }) },
    CLOSED,
    setForm,
    reload,
  );

  return (
    <div className="space-y-2" data-settings-editor="filters">
      {rules.map((rule) => (
        <div key={rule.id} data-filter-row={rule.id} className="flex items-center gap-2 rounded border border-border-primary px-3 py-2">
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <span className="truncate text-sm font-medium text-text-primary">{rule.name}</span>
              {rule.is_enabled !== 1 && <DisabledBadge />}
            </div>
            <div className="truncate text-xs text-text-tertiary" data-filter-summary="">
              {describeCriteria(rule.criteria_json)}
            </div>
          </div>
          <RowControls
            name={rule.name}
            enabled={rule.is_enabled === 1}
            onToggle={() => void toggle(rule)}
            onEdit={() => edit(rule)}
            onDelete={() => void remove(rule.id)}
          />
        </div>
      ))}
      {form.open ? (
        <div className="space-y-3 rounded border border-border-primary p-3" data-filter-form="">
          <TextField label="Filter name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          <div>
            <div className="mb-1 text-xs font-medium text-text-secondary">Match criteria</div>
            <CriteriaFields value={form.criteria} onChange={(criteria) => setForm({ ...form, criteria })} />
          </div>
          <div className="space-y-2">
            <div className="text-xs font-medium text-text-secondary">Actions</div>
            {labels.length > 0 && (
              <label className="flex items-center gap-2 text-sm text-text-secondary">
                Apply label
                <select
                  aria-label="Apply label"
                  value={form.actions.applyLabel}
                  {...choiceHandlers((applyLabel) => setForm({ ...form, actions: { ...form.actions, applyLabel } }))}
                  className="rounded border border-border-primary bg-bg-tertiary px-2 py-1 text-sm"
                >
                  <option value="">None</option>
                  {labels.map((l) => (
                    <option key={l.id} value={l.id}>
                      {l.name}
                    </option>
                  ))}
                </select>
              </label>
            )}
            <div className="flex flex-wrap gap-4">
              {ACTION_BOXES.map(([key, label]) => (
                <label key={key} className="flex items-center gap-2 text-sm text-text-secondary">
                  <input
                    type="checkbox"
                    checked={form.actions[key]}
                    onChange={(e) => setForm({ ...form, actions: { ...form.actions, [key]: e.target.checked } })}
                  />
                  {label}
                </label>
              ))}
            </div>
          </div>
          <div className="flex gap-2">
            <Button variant="primary" disabled={form.name.trim() === ''} onClick={() => void save()}>
              {form.editingId !== null ? 'Update' : 'Save'}
            </Button>
            <Button onClick={() => setForm(CLOSED)}>Cancel</Button>
          </div>
        </div>
      ) : (
        <Button onClick={() => setForm({ ...CLOSED, open: true })}>+ Add filter</Button>
      )}
    </div>
  );
}
