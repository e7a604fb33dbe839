// The pure parts of the Mail Rules editors: criteria and action forms to and
// from their stored JSON, summaries, and the quick-step action edits.
import type { FilterActions, FilterCriteria } from '../../../organisation/filters';
import { QUICK_STEP_ACTIONS, type QuickStepActionConfig } from '../../../organisation/quickSteps';

export interface CriteriaForm {
  from: string;
  to: string;
  subject: string;
  body: string;
  hasAttachment: boolean;
}

export const EMPTY_CRITERIA: CriteriaForm = { from: '', to: '', subject: '', body: '', hasAttachment: false };

const TEXT_CRITERIA = ['from', 'to', 'subject', 'body'] as const;

// Stored JSON that does not parse to an object reads as none.
export function parseJsonObject(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// Texts trimmed and kept only when not empty; the attachment tick only when set.
export function criteriaFromForm(form: CriteriaForm): FilterCriteria {
  const criteria: FilterCriteria = {};
  for (const key of TEXT_CRITERIA) {
    const text = form[key].trim();
    if (text !== '') criteria[key] = text;
  }
  if (form.hasAttachment) criteria.hasAttachment = true;
  return criteria;
}

export function criteriaToForm(json: string | null): CriteriaForm {
  const stored = parseJsonObject(json) ?? {};
  const text = (key: string) => (typeof stored[key] === 'string' ? (stored[key] as string) : '');
  return {
    from: text('from'),
    to: text('to'),
    subject: text('subject'),
    body: text('body'),
    hasAttachment: stored.hasAttachment === true,
  };
}

export function describeCriteria(json: string): string {
  const stored = parseJsonObject(json);
  if (stored === null) return 'Invalid criteria';
  const parts: string[] = [];
  for (const key of TEXT_CRITERIA) {
    const value = stored[key];
    if (typeof value === 'string' && value !== '') parts.push(`${key}: ${value}`);
  }
  if (stored.hasAttachment === true) parts.push('has attachment');
  return parts.length === 0 ? 'No criteria' : parts.join(', ');
}

export interface ActionsForm {
  applyLabel: string;
  archive: boolean;
  star: boolean;
  markRead: boolean;
  trash: boolean;
}

export const EMPTY_ACTIONS: ActionsForm = { applyLabel: '', archive: false, star: false, markRead: false, trash: false };

const FLAG_ACTIONS = ['archive', 'star', 'markRead', 'trash'] as const;

export function actionsFromForm(form: ActionsForm): FilterActions {
  const actions: FilterActions = {};
  if (form.applyLabel !== '') actions.applyLabel = form.applyLabel;
  for (const key of FLAG_ACTIONS) if (form[key]) actions[key] = true;
  return actions;
}

export function actionsToForm(json: string): ActionsForm {
  const stored = parseJsonObject(json) ?? {};
  const form: ActionsForm = { ...EMPTY_ACTIONS };
  if (typeof stored.applyLabel === 'string') form.applyLabel = stored.applyLabel;
  for (const key of FLAG_ACTIONS) form[key] = stored[key] === true;
  return form;
}

export const SNOOZE_DURATIONS: readonly (readonly [label: string, ms: number])[] = [
  ['1 hour', 3_600_000],
  ['4 hours', 14_400_000],
  ['Tomorrow', 86_400_000],
  ['2 days', 172_800_000],
  ['1 week', 604_800_000],
];

const NEEDS_PARAMS = new Set(QUICK_STEP_ACTIONS.filter((a) => a.requiresParams).map((a) => a.type as string));

// A new type starts afresh: parameters of the old type never carry over.
export function actionOfType(type: string): QuickStepActionConfig {
  return NEEDS_PARAMS.has(type) ? { type, params: {} } : { type };
}

export function withParams(
  action: QuickStepActionConfig,
  params: NonNullable<QuickStepActionConfig['params']>,
): QuickStepActionConfig {
  return { ...action, params: { ...action.params, ...params } };
}

export interface QuickStepForm {
  name: string;
  description: string;
  shortcut: string;
  icon: string;
  continueOnError: boolean;
  actions: QuickStepActionConfig[];
}

export interface QuickStepFields {
  name: string;
  description?: string | null;
  shortcut?: string | null;
  icon?: string | null;
  continueOnError: boolean;
  actions: QuickStepActionConfig[];
}

// An update leaves a blank description or icon as stored but clears a blank
// shortcut; a new quick step stores no blank at all.
export function quickStepFields(form: QuickStepForm, editing: boolean): QuickStepFields {
  const description = form.description.trim();
  const shortcut = form.shortcut.trim();
  const icon = form.icon.trim();
  const fields: QuickStepFields = { name: form.name.trim(), continueOnError: form.continueOnError, actions: form.actions };
  if (description !== '') fields.description = description;
  if (icon !== '') fields.icon = icon;
  if (shortcut !== '') fields.shortcut = shortcut;
  else if (editing) fields.shortcut = null;
  return fields;
}
