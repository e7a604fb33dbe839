// An account's signatures; at most one of them is the default, which the
// writers keep so by clearing the others in the same transaction.
import { atomically, dbOf } from './handle';
import type { SqlHandle } from './types';
import { buildDynamicUpdate, selectFirstBy, type ColumnValue } from './utils';

export interface SignatureRow {
  id: string;
  account_id: string;
  name: string;
  body_html: string;
  is_default: number;
  sort_order: number;
  created_at: number;
}

export interface NewSignature {
  accountId: string;
  name: string;
  bodyHtml: string;
  isDefault: boolean;
}

export interface SignatureChanges {
  name?: string;
  bodyHtml?: string;
  isDefault?: boolean;
}

export async function getSignaturesForAccount(accountId: string, on?: SqlHandle): Promise<SignatureRow[]> {
  return (await dbOf(on)).select<SignatureRow>(
    'SELECT * FROM signatures WHERE account_id = $1 ORDER BY sort_order, created_at',
    [accountId],
  );
}

export function getDefaultSignature(accountId: string, on?: SqlHandle): Promise<SignatureRow | null> {
  return selectFirstBy<SignatureRow>('SELECT * FROM signatures WHERE account_id = $1 AND is_default = 1 LIMIT 1', [accountId], on);
}

async function clearDefaultSignatures(accountId: string, on: SqlHandle): Promise<void> {
  await on.execute('UPDATE signatures SET is_default = 0 WHERE account_id = $1', [accountId]);
}

async function clearDefaultBesideSignature(id: string, on: SqlHandle): Promise<void> {
  await on.execute(
    'UPDATE signatures SET is_default = 0 WHERE account_id = (SELECT account_id FROM signatures WHERE id = $1)',
    [id],
  );
}

export async function insertSignature(signature: NewSignature, on?: SqlHandle): Promise<string> {
  const id = crypto.randomUUID();
  await atomically(on, async (tx) => {
    if (signature.isDefault) await clearDefaultSignatures(signature.accountId, tx);
    await tx.execute(
      'INSERT INTO signatures (id, account_id, name, body_html, is_default, sort_order) VALUES ($1, $2, $3, $4, $5, 0)',
      [id, signature.accountId, signature.name, signature.bodyHtml, signature.isDefault ? 1 : 0],
    );
  });
  return id;
}

export async function updateSignature(id: string, changes: SignatureChanges, on?: SqlHandle): Promise<void> {
  const pairs: ColumnValue[] = [];
  if (changes.name !== undefined) pairs.push(['name', changes.name]);
  if (changes.bodyHtml !== undefined) pairs.push(['body_html', changes.bodyHtml]);
  if (changes.isDefault !== undefined) pairs.push(['is_default', changes.isDefault ? 1 : 0]);
  const update = buildDynamicUpdate('signatures', 'id', id, pairs);
  if (!update) return;
  await atomically(on, async (tx) => {
    if (changes.isDefault) await clearDefaultBesideSignature(id, tx);
    await tx.execute(update.sql, update.params);
  });
}

export async function deleteSignature(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM signatures WHERE id = $1', [id]);
}
