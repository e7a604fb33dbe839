// The selected account's smart-label rules, and applying them to the mail
// already in the inbox.
import { ChevronDown, ChevronUp, Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { Button, choiceHandlers } from '../../../frame/kit';
import {
  deleteSmartLabelRule,
  getSmartLabelRules,
  insertSmartLabelRule,
  updateSmartLabelRule,
  type SmartLabelRule,
} from '../../../organisation/smartLabels';
import { useAccountStore } from '../../../store/accountStore';
import { criteriaFromForm, criteriaToForm, EMPTY_CRITERIA, parseJsonObject, type CriteriaForm } from './ruleForms';
import { CriteriaFields, DisabledBadge, quietly, RowControls, rowActions, useAccountRows, useUserLabels } from './ruleParts';
import { inputHandlers } from '../../../frame/kit/choice';

interface SmartLabelForm {
  open: boolean;
  editingId: string | null;
  labelId: string;
  description: string;
  criteria: CriteriaForm;
  criteriaOpen: boolean;
}

const CLOSED: SmartLabelForm = { open: false, editingId: null, labelId: '', description: '', criteria: EMPTY_CRITERIA, criteriaOpen: false };

export type Backfill = (accountId: string) => Promise<number>;

const realBackfill: Backfill = async (accountId) =>
  (await import('../../../organisation/smartLabelBackfill')).backfillSmartLabels(accountId);

export function backfillResultLine(count: number): string {
  return `Applied ${count} label${count === 1 ? '' : 's'} to existing emails.`;
}

export const BACKFILL_FAILED = 'Backfill failed. Check your AI provider settings.';

export function SmartLabelSettings({ backfill = realBackfill }: { backfill?: Backfill }) {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [rules, reload] = useAccountRows<SmartLabelRule>(accountId, getSmartLabelRules);
  const labels = useUserLabels(accountId);
  const [form, setForm] = useState<SmartLabelForm>(CLOSED);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const runningRef = useRef(false);
  useEffect(() => {
    setForm(CLOSED);
    setResult(null);
  }, [accountId]);

  if (accountId === null) return null;

  const labelName = (id: string) => labels.find((l) => l.id === id)?.name ?? id;

  const apply = async () => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    setResult(null);
    try {
      setResult(backfillResultLine(await backfill(accountId)));
    } catch (error) {
      console.error('Smart label backfill failed:', error);
      setResult(BACKFILL_FAILED);
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  };

  const save = async () => {
    const aiDescription = form.description.trim();
    if (form.labelId === '' || aiDescription === '') return;
    const criteria = criteriaFromForm(form.criteria);
    const empty = Object.keys(criteria).length === 0;
    await quietly(() =>
      form.editingId !== null
        ? updateSmartLabelRule(form.editingId, { labelId: form.labelId, aiDescription, criteria: empty ? null : criteria })
        : insertSmartLabelRule({ accountId, labelId: form.labelId, aiDescription, ...(empty ? {} : { criteria }) }),
    );
    setForm(CLOSED);
    await reload();
  };

  const edit = (rule: SmartLabelRule) =>
    setForm({
      open: true,
      editingId: rule.id,
      labelId: rule.label_id,
      description: rule.ai_description,
      criteria: criteriaToForm(rule.criteria_json),
      criteriaOpen: Object.keys(parseJsonObject(rule.criteria_json) ?? {}).length > 0,
    });

  const { remove, toggle } = rowActions(
    { remove: deleteSmartLabelRule, setEnabled: (id, isEnabled) => updateSmartLabelRule(id, { isEnabled }) },
    CLOSED,
    setForm,
    reload,
  );

  return (
    <div className="space-y-2" data-settings-editor="smart-labels">
      {rules.length > 0 && (
        <div className="flex items-center gap-3">
          <Button disabled={running} onClick={() => void apply()} icon={running ? <Loader2 size={14} className="animate-spin" /> : undefined}>
            {running ? 'Applying to existing emails...' : 'Apply to existing emails'}
          </Button>
          {result !== null && (
            <span data-backfill-result="" className="text-xs text-text-secondary">
              {result}
            </span>
          )}
        </div>
      )}
      {rules.map((rule) => (
        <div key={rule.id} data-smart-label-row={rule.id} className="flex items-center gap-2 rounded border border-border-primary px-3 py-2">
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <span className="truncate text-sm font-medium text-text-primary" data-smart-label-name="">
                {labelName(rule.label_id)}
              </span>
              {rule.is_enabled !== 1 && <DisabledBadge />}
            </div>
            <div className="text-xs text-text-tertiary">{rule.ai_description}</div>
          </div>
          <RowControls
            name={labelName(rule.label_id)}
            enabled={rule.is_enabled === 1}
            onToggle={() => void toggle(rule)}
            onEdit={() => edit(rule)}
            onDelete={() => void remove(rule.id)}
          />
        </div>
      ))}
      {form.open ? (
        <div className="space-y-3 rounded border border-border-primary p-3" data-smart-label-form="">
          <div>
            <div className="mb-1 text-xs font-medium text-text-secondary">Label</div>
            {labels.length > 0 ? (
              <select
                aria-label="Label"
                value={form.labelId}
                {...choiceHandlers((labelId) => setForm({ ...form, labelId }))}
                className="w-full rounded border border-border-primary bg-bg-tertiary px-2 py-1 text-sm"
              >
                <option value="">Select a label...</option>
                {labels.map((l) => (
                  <option key={l.id} value={l.id}>
                    {l.name}
                  </option>
                ))}
              </select>
            ) : (
              <p className="text-xs text-text-tertiary">No user labels found. Create a label first.</p>
            )}
          </div>
          <div>
            <div className="mb-1 text-xs font-medium text-text-secondary">AI Description</div>
            <textarea
              aria-label="AI Description"
              rows={2}
              placeholder="e.g., Job applications and career opportunities"
              value={form.description}
              {...inputHandlers((e) => setForm({ ...form, description: e.target.value }))}
              className="w-full rounded border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent"
            />
          </div>
          <button
            type="button"
            aria-expanded={form.criteriaOpen}
            onClick={() => setForm({ ...form, criteriaOpen: !form.criteriaOpen })}
            className="flex items-center gap-1 text-xs text-text-secondary"
          >
            {form.criteriaOpen ? <ChevronUp size={12} /> : <ChevronDown size={12} />}
            Optional filter criteria
          </button>
          {form.criteriaOpen && <CriteriaFields value={form.criteria} onChange={(criteria) => setForm({ ...form, criteria })} />}
          <div className="flex gap-2">
            <Button variant="primary" disabled={form.labelId === '' || form.description.trim() === ''} onClick={() => void save()}>
              {form.editingId !== null ? 'Update' : 'Save'}
            </Button>
            <Button onClick={() => setForm(CLOSED)}>Cancel</Button>
          </div>
        </div>
      ) : (
        <Button onClick={() => setForm({ ...CLOSED, open: true })}>+ Add smart label</Button>
      )}
    </div>
  );
}
