// The user's filter rules (filter_rules): their data access, the matcher
// shared with the smart labels, and their application to the new mail of a
// hosted-mail delta through the email actions.
import { addThreadLabel, markThreadRead, removeThreadLabel, starThread } from '../providers/emailActions';
import type { ParsedMessage } from '../providers/mailTypes';
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';
import { buildDynamicUpdate, type ColumnValue } from '../store/utils';

export interface FilterCriteria {
  from?: string;
  to?: string;
  subject?: string;
  body?: string;
  hasAttachment?: boolean;
}

export interface FilterActions {
  applyLabel?: string;
  archive?: boolean;
  trash?: boolean;
  star?: boolean;
  markRead?: boolean;
}

export interface FilterChanges {
  addLabelIds: string[];
  removeLabelIds: string[];
  markRead: boolean;
  star: boolean;
}

export interface FilterRuleRow {
  id: string;
  account_id: string;
  name: string;
  is_enabled: number;
  criteria_json: string;
  actions_json: string;
  sort_order: number;
  created_at: number;
}

export interface NewFilter {
  accountId: string;
  name: string;
  isEnabled?: boolean;
  criteria: FilterCriteria;
  actions: FilterActions;
}

export interface FilterUpdate {
  name?: string;
  criteria?: FilterCriteria;
  actions?: FilterActions;
  isEnabled?: boolean;
}

export type MatchableMessage = Pick<
  ParsedMessage,
  'threadId' | 'fromName' | 'fromAddress' | 'toAddresses' | 'subject' | 'bodyText' | 'bodyHtml' | 'hasAttachments'
>;

const ORDER = 'ORDER BY sort_order, created_at, rowid';

export async function getFiltersForAccount(accountId: string, on?: SqlHandle): Promise<FilterRuleRow[]> {
  return (await dbOf(on)).select<FilterRuleRow>(`SELECT * FROM filter_rules WHERE account_id = $1 ${ORDER}`, [accountId]);
}

export async function getEnabledFilters(accountId: string, on?: SqlHandle): Promise<FilterRuleRow[]> {
  return (await dbOf(on)).select<FilterRuleRow>(
    `SELECT * FROM filter_rules WHERE account_id = $1 AND is_enabled = 1 ${ORDER}`,
    [accountId],
  );
}

export async function insertFilter(filter: NewFilter, on?: SqlHandle): Promise<string> {
  const id = crypto.randomUUID();
  await (await dbOf(on)).execute(
    'INSERT INTO filter_rules (id, account_id, name, is_enabled, criteria_json, actions_json) VALUES ($1, $2, $3, $4, $5, $6)',
    [id, filter.accountId, filter.name, filter.isEnabled === false ? 0 : 1, JSON.stringify(filter.criteria), JSON.stringify(filter.actions)],
  );
  return id;
}

export async function updateFilter(id: string, update: FilterUpdate, on?: SqlHandle): Promise<void> {
  const pairs: ColumnValue[] = [];
  if (update.name !== undefined) pairs.push(['name', update.name]);
  if (update.criteria !== undefined) pairs.push(['criteria_json', JSON.stringify(update.criteria)]);
  if (update.actions !== undefined) pairs.push(['actions_json', JSON.stringify(update.actions)]);
  if (update.isEnabled !== undefined) pairs.push(['is_enabled', update.isEnabled ? 1 : 0]);
  const statement = buildDynamicUpdate('filter_rules', 'id', id, pairs);
  if (statement) await (await dbOf(on)).execute(statement.sql, statement.params);
}

export async function deleteFilter(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM filter_rules WHERE id = $1', [id]);
}

const contains = (haystack: string, needle: string | undefined) =>
  !needle || haystack.toLowerCase().includes(needle.toLowerCase());

export function messageMatchesCriteria(message: MatchableMessage, criteria: FilterCriteria): boolean {
  const from = `${message.fromName ?? ''} ${message.fromAddress ?? ''}`;
  const body = `${message.bodyText ?? ''} ${message.bodyHtml ?? ''}`;
  return (
    contains(from, criteria.from) &&
    contains(message.toAddresses ?? '', criteria.to) &&
    contains(message.subject ?? '', criteria.subject) &&
    contains(body, criteria.body) &&
    (criteria.hasAttachment !== true || message.hasAttachments)
  );
}

export function filterActionsToChanges(actions: FilterActions): FilterChanges {
  const changes: FilterChanges = { addLabelIds: [], removeLabelIds: [], markRead: false, star: false };
  if (actions.applyLabel) changes.addLabelIds.push(actions.applyLabel);
  if (actions.archive) changes.removeLabelIds.push('INBOX');
  if (actions.trash) {
    changes.addLabelIds.push('TRASH');
    changes.removeLabelIds.push('INBOX');
  }
  if (actions.star) {
    changes.addLabelIds.push('STARRED');
    changes.star = true;
  }
  changes.markRead = actions.markRead === true;
  return changes;
}

interface ParsedRule {
  criteria: FilterCriteria;
  actions: FilterActions;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function parseRule(row: FilterRuleRow): ParsedRule | null {
  try {
    const criteria: unknown = JSON.parse(row.criteria_json);
    const actions: unknown = JSON.parse(row.actions_json);
    if (!isObject(criteria) || !isObject(actions)) return null;
    return { criteria: criteria as FilterCriteria, actions: actions as FilterActions };
  } catch {
    return null;
  }
}

// The email actions a rule run uses; replaced in tests that watch them.
export interface FilterMailActions {
  addThreadLabel(accountId: string, threadId: string, labelId: string): Promise<unknown>;
  removeThreadLabel(accountId: string, threadId: string, labelId: string): Promise<unknown>;
  markThreadRead(accountId: string, threadId: string, messageIds: string[], read: boolean): Promise<unknown>;
  starThread(accountId: string, threadId: string, messageIds: string[], starred: boolean): Promise<unknown>;
}

const mailActions: FilterMailActions = { addThreadLabel, removeThreadLabel, markThreadRead, starThread };

const unique = (ids: readonly string[]) => [...new Set(ids)];

async function applyToThread(accountId: string, threadId: string, changes: FilterChanges, actions: FilterMailActions) {
  for (const labelId of unique(changes.addLabelIds)) await actions.addThreadLabel(accountId, threadId, labelId);
  for (const labelId of unique(changes.removeLabelIds)) await actions.removeThreadLabel(accountId, threadId, labelId);
  if (changes.markRead) await actions.markThreadRead(accountId, threadId, [], true);
  if (changes.star) await actions.starThread(accountId, threadId, [], true);
}

export async function applyFilterRules(
  accountId: string,
  messages: readonly MatchableMessage[],
  actions: FilterMailActions = mailActions,
  on?: SqlHandle,
): Promise<void> {
  const rows = await getEnabledFilters(accountId, on);
  if (rows.length === 0) return;
  const rules = rows.map(parseRule).filter((r): r is ParsedRule => r !== null);
  if (rules.length === 0) return;
  const byThread = new Map<string, FilterChanges>();
  for (const message of messages) {
    for (const rule of rules) {
      if (!messageMatchesCriteria(message, rule.criteria)) continue;
      const changes = filterActionsToChanges(rule.actions);
      const entry = byThread.get(message.threadId);
      if (!entry) {
        byThread.set(message.threadId, changes);
        continue;
      }
      entry.addLabelIds.push(...changes.addLabelIds);
      entry.removeLabelIds.push(...changes.removeLabelIds);
      entry.markRead ||= changes.markRead;
      entry.star ||= changes.star;
    }
  }
  await Promise.all(
    [...byThread].map(([threadId, changes]) =>
      applyToThread(accountId, threadId, changes, actions).catch((error: unknown) => {
        console.error(`Failed to apply filter actions to thread ${threadId}:`, error);
      }),
    ),
  );
}
