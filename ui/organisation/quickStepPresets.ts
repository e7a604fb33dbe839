// The quick steps an account starts with, and the one-line summary of a
// quick step's action chain.
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { QUICK_STEP_ACTIONS, type QuickStepActionConfig } from './quickSteps';

export interface QuickStepPreset {
  name: string;
  actions: QuickStepActionConfig[];
  icon: string;
}

export const QUICK_STEP_PRESETS: readonly QuickStepPreset[] = [
  { name: 'Reply & Archive', actions: [{ type: 'reply' }, { type: 'archive' }], icon: 'Reply' },
  { name: 'Mark Read & Archive', actions: [{ type: 'markRead' }, { type: 'archive' }], icon: 'MailOpen' },
  { name: 'Star & Pin', actions: [{ type: 'star' }, { type: 'pin' }], icon: 'Star' },
];

// One statement, so two loads of the same account at once (a remount, a
// quick switch of accounts) cannot both find it empty and seed it twice.
// The presets keep their order through their insertion order (rowid).
export async function ensureQuickStepPresets(accountId: string, on?: SqlHandle): Promise<void> {
  const rows = QUICK_STEP_PRESETS.map((_, i) => `(${i}, $${4 * i + 2}, $${4 * i + 3}, $${4 * i + 4}, $${4 * i + 5})`).join(', ');
  const values = QUICK_STEP_PRESETS.flatMap((p) => [crypto.randomUUID(), p.name, JSON.stringify(p.actions), p.icon]);
  await (await dbOf(on)).execute(
    `INSERT INTO quick_steps (id, account_id, name, actions_json, icon, is_enabled, continue_on_error)
     SELECT p.column2, $1, p.column3, p.column4, p.column5, 1, 0
     FROM (VALUES ${rows}) AS p
     WHERE NOT EXISTS (SELECT 1 FROM quick_steps WHERE account_id = $1)
     ORDER BY p.column1`,
    [accountId, ...values],
  );
}

const LABELS = new Map<string, string>(QUICK_STEP_ACTIONS.map((a) => [a.type, a.label]));

export function describeQuickStepActions(actionsJson: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(actionsJson);
  } catch {
    return 'Invalid actions';
  }
  if (!Array.isArray(parsed)) return 'Invalid actions';
  return parsed
    .map((entry: unknown) => {
      const action = (typeof entry === 'object' && entry !== null ? entry : {}) as Partial<QuickStepActionConfig>;
      const type = String(action.type ?? '');
      let text = LABELS.get(type) ?? type;
      if (action.params?.labelId) text += ` (${action.params.labelId})`;
      if (action.params?.category) text += ` (${action.params.category})`;
      return text;
    })
    .join(' -> ');
}
