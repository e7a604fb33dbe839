// Message templates: an account's own and those of every account
// (account_id NULL).
import { dbOf } from './handle';
import type { SqlHandle } from './types';
import { buildDynamicUpdate, type ColumnValue } from './utils';

export interface TemplateRow {
  id: string;
  account_id: string | null;
  name: string;
  subject: string | null;
  body_html: string;
  shortcut: string | null;
  sort_order: number;
  created_at: number;
}

export interface NewTemplate {
  accountId: string | null;
  name: string;
  subject: string | null;
  bodyHtml: string;
  shortcut: string | null;
}

export interface TemplateChanges {
  name?: string;
  subject?: string | null;
  bodyHtml?: string;
  shortcut?: string | null;
}

export async function getTemplatesForAccount(accountId: string, on?: SqlHandle): Promise<TemplateRow[]> {
  return (await dbOf(on)).select<TemplateRow>(
    'SELECT * FROM templates WHERE account_id = $1 OR account_id IS NULL ORDER BY sort_order, created_at',
    [accountId],
  );
}

export async function insertTemplate(template: NewTemplate, on?: SqlHandle): Promise<string> {
  const id = crypto.randomUUID();
  await (await dbOf(on)).execute(
    'INSERT INTO templates (id, account_id, name, subject, body_html, shortcut) VALUES ($1, $2, $3, $4, $5, $6)',
    [id, template.accountId, template.name, template.subject, template.bodyHtml, template.shortcut],
  );
  return id;
}

export async function updateTemplate(id: string, changes: TemplateChanges, on?: SqlHandle): Promise<void> {
  const pairs: ColumnValue[] = [];
  if (changes.name !== undefined) pairs.push(['name', changes.name]);
  if (changes.subject !== undefined) pairs.push(['subject', changes.subject]);
  if (changes.bodyHtml !== undefined) pairs.push(['body_html', changes.bodyHtml]);
  if (changes.shortcut !== undefined) pairs.push(['shortcut', changes.shortcut]);
  const update = buildDynamicUpdate('templates', 'id', id, pairs);
  if (update) await (await dbOf(on)).execute(update.sql, update.params);
}

export async function deleteTemplate(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM templates WHERE id = $1', [id]);
}
