// Smart label rules (smart_label_rules): a label for new threads that fit a
// description in the user's words, with filter criteria as a fast path. A
// thread meeting the criteria gets the label at once; the assistant is asked
// once per call about the labels still undecided.
import { classifyThreadsBySmartLabels, type AiThreadInput, type SmartLabelDefinition } from '../assistant/service';
import { addThreadLabel } from '../providers/emailActions';
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { buildDynamicUpdate, type ColumnValue } from '../store/utils';
import { messageMatchesCriteria, type FilterCriteria, type MatchableMessage } from './filters';

export interface SmartLabelRule {
  id: string;
  account_id: string;
  label_id: string;
  ai_description: string;
  criteria_json: string | null;
  is_enabled: number;
  sort_order: number;
  created_at: number;
}

export interface NewSmartLabelRule {
  accountId: string;
  labelId: string;
  aiDescription: string;
  criteria?: FilterCriteria;
  isEnabled?: boolean;
}

export interface SmartLabelRuleUpdate {
  labelId?: string;
  aiDescription?: string;
  criteria?: FilterCriteria | null;
  isEnabled?: boolean;
}

export interface SmartLabelMatch {
  threadId: string;
  labelIds: string[];
}

export type SmartLabelMessage = MatchableMessage & { snippet?: string | null };

const ORDER = 'ORDER BY sort_order, created_at, rowid';

export async function getSmartLabelRules(accountId: string, on?: SqlHandle): Promise<SmartLabelRule[]> {
  return (await dbOf(on)).select<SmartLabelRule>(`SELECT * FROM smart_label_rules WHERE account_id = $1 ${ORDER}`, [
    accountId,
  ]);
}

export async function getEnabledSmartLabelRules(accountId: string, on?: SqlHandle): Promise<SmartLabelRule[]> {
  return (await dbOf(on)).select<SmartLabelRule>(
    `SELECT * FROM smart_label_rules WHERE account_id = $1 AND is_enabled = 1 ${ORDER}`,
    [accountId],
  );
}

export async function insertSmartLabelRule(rule: NewSmartLabelRule, on?: SqlHandle): Promise<string> {
  const id = crypto.randomUUID();
  await (await dbOf(on)).execute(
    'INSERT INTO smart_label_rules (id, account_id, label_id, ai_description, criteria_json, is_enabled) VALUES ($1, $2, $3, $4, $5, $6)',
    [
      id,
      rule.accountId,
      rule.labelId,
      rule.aiDescription,
      rule.criteria === undefined ? null : JSON.stringify(rule.criteria),
      rule.isEnabled === false ? 0 : 1,
    ],
  );
  return id;
}

export async function updateSmartLabelRule(id: string, update: SmartLabelRuleUpdate, on?: SqlHandle): Promise<void> {
  const pairs: ColumnValue[] = [];
  if (update.labelId !== undefined) pairs.push(['label_id', update.labelId]);
  if (update.aiDescription !== undefined) pairs.push(['ai_description', update.aiDescription]);
  if (update.criteria !== undefined) pairs.push(['criteria_json', update.criteria === null ? null : JSON.stringify(update.criteria)]);
  if (update.isEnabled !== undefined) pairs.push(['is_enabled', update.isEnabled ? 1 : 0]);
  const statement = buildDynamicUpdate('smart_label_rules', 'id', id, pairs);
  if (statement) await (await dbOf(on)).execute(statement.sql, statement.params);
}

export async function deleteSmartLabelRule(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM smart_label_rules WHERE id = $1', [id]);
}

// Criteria that do not parse, or say nothing, leave the rule to the assistant.
function criteriaOf(rule: SmartLabelRule): FilterCriteria | null {
  if (rule.criteria_json === null) return null;
  try {
    const parsed: unknown = JSON.parse(rule.criteria_json);
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
    return Object.keys(parsed).length > 0 ? (parsed as FilterCriteria) : null;
  } catch {
    return null;
  }
}

export async function matchSmartLabels(
  accountId: string,
  messages: readonly SmartLabelMessage[],
  on?: SqlHandle,
): Promise<SmartLabelMatch[]> {
  const rules = await getEnabledSmartLabelRules(accountId, on);
  if (rules.length === 0) return [];
  // The first message of a thread stands for it.
  const threads = new Map<string, SmartLabelMessage>();
  for (const message of messages) if (!threads.has(message.threadId)) threads.set(message.threadId, message);

  const definitions: SmartLabelDefinition[] = rules.map((r) => ({ labelId: r.label_id, description: r.ai_description }));
  const allLabels = new Set(definitions.map((d) => d.labelId));
  const labels = new Map<string, Set<string>>([...threads.keys()].map((id) => [id, new Set<string>()]));
  for (const rule of rules) {
    const criteria = criteriaOf(rule);
    if (criteria === null) continue;
    for (const [threadId, message] of threads) {
      if (messageMatchesCriteria(message, criteria)) labels.get(threadId)!.add(rule.label_id);
    }
  }

  const candidates: AiThreadInput[] = [...threads]
    .filter(([threadId]) => [...allLabels].some((label) => !labels.get(threadId)!.has(label)))
    .map(([threadId, message]) => ({
      id: threadId,
      subject: message.subject ?? '',
      snippet: message.snippet ?? '',
      fromAddress: message.fromAddress ?? '',
    }));
  if (candidates.length > 0) {
    try {
      const answered = await classifyThreadsBySmartLabels(candidates, definitions);
      for (const [threadId, labelIds] of answered) for (const label of labelIds) labels.get(threadId)?.add(label);
    } catch (error) {
      console.error('Smart label AI classification failed:', error);
    }
  }
  return [...labels]
    .filter(([, set]) => set.size > 0)
    .map(([threadId, set]) => ({ threadId, labelIds: [...set] }));
}

export type AddLabel = (accountId: string, threadId: string, labelId: string) => Promise<unknown>;

const isRefused = (result: unknown): result is { success: false; error?: string } =>
  typeof result === 'object' && result !== null && (result as { success?: unknown }).success === false;

// Never rejects; one failed label does not stop the others.
export async function applySmartLabelsToMessages(
  accountId: string,
  messages: readonly SmartLabelMessage[],
  addLabel: AddLabel = addThreadLabel,
): Promise<void> {
  try {
    const matches = await matchSmartLabels(accountId, messages);
    await Promise.all(
      matches.flatMap(({ threadId, labelIds }) =>
        labelIds.map((labelId) =>
          addLabel(accountId, threadId, labelId).then(
            (result) => {
              // The email actions answer a refused change rather than raise it.
              if (isRefused(result)) console.error(`Failed to apply smart label ${labelId} to thread ${threadId}:`, result.error);
            },
            (error: unknown) => {
              console.error(`Failed to apply smart label ${labelId} to thread ${threadId}:`, error);
            },
          ),
        ),
      ),
    );
  } catch (error) {
    console.error('Smart label application failed:', error);
  }
}
