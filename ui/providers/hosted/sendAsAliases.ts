// The addresses a hosted-mail account may send as (table send_as_aliases),
// for the composer's From selector and the settings page. An import from the
// service never touches the user's choice of default.
import { dbOf } from '../../store/handle';
import type { SqlHandle } from '../../store/types';

export interface SendAsAliasRow {
  id: string;
  account_id: string;
  email: string;
  display_name: string | null;
  reply_to_address: string | null;
  signature_id: string | null;
  is_primary: number;
  is_default: number;
  treat_as_alias: number;
  verification_status: string;
  created_at: number;
}

export interface SendAsAlias {
  id: string;
  accountId: string;
  email: string;
  displayName: string | null;
  replyToAddress: string | null;
  signatureId: string | null;
  isPrimary: boolean;
  isDefault: boolean;
  treatAsAlias: boolean;
  verificationStatus: string;
}

export interface AliasFields {
  accountId: string;
  email: string;
  displayName?: string | null;
  replyToAddress?: string | null;
  signatureId?: string | null;
  isPrimary?: boolean;
  isDefault?: boolean;
  treatAsAlias?: boolean;
  verificationStatus?: string | null;
}

export function toSendAsAlias(row: SendAsAliasRow): SendAsAlias {
  return {
    id: row.id,
    accountId: row.account_id,
    email: row.email,
    displayName: row.display_name,
    replyToAddress: row.reply_to_address,
    signatureId: row.signature_id,
    isPrimary: row.is_primary === 1,
    isDefault: row.is_default === 1,
    treatAsAlias: row.treat_as_alias === 1,
    verificationStatus: row.verification_status,
  };
}

export async function getAliasesForAccount(accountId: string, on?: SqlHandle): Promise<SendAsAliasRow[]> {
  return (await dbOf(on)).select<SendAsAliasRow>(
    'SELECT * FROM send_as_aliases WHERE account_id = $1 ORDER BY is_primary DESC, email ASC',
    [accountId],
  );
}

// A row already held for the same account and address (compared as stored)
// keeps its id, its default flag and its creation time.
export async function upsertAlias(alias: AliasFields, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO send_as_aliases (id, account_id, email, display_name, reply_to_address, signature_id, is_primary,
       is_default, treat_as_alias, verification_status)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)
     ON CONFLICT (account_id, email) DO UPDATE SET
       display_name = excluded.display_name,
       reply_to_address = excluded.reply_to_address,
       signature_id = excluded.signature_id,
       is_primary = excluded.is_primary,
       treat_as_alias = excluded.treat_as_alias,
       verification_status = excluded.verification_status`,
    [
      crypto.randomUUID(),
      alias.accountId,
      alias.email,
      alias.displayName ?? null,
      alias.replyToAddress ?? null,
      alias.signatureId ?? null,
      alias.isPrimary ? 1 : 0,
      alias.isDefault ? 1 : 0,
      alias.treatAsAlias === false ? 0 : 1,
      alias.verificationStatus ?? 'accepted',
    ],
  );
}

// One statement, so no reader ever sees the account with two defaults or,
// mid-change, with none. An id of another account leaves this one with none.
export async function setDefaultAlias(accountId: string, aliasId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    'UPDATE send_as_aliases SET is_default = CASE WHEN id = $2 THEN 1 ELSE 0 END WHERE account_id = $1',
    [accountId, aliasId],
  );
}

// The alias a reply goes out from: the first alias among the recipients,
// else the default, the primary, the first.
export function pickReplyAlias(aliases: readonly SendAsAlias[], to: string | null, cc: string | null): SendAsAlias | null {
  if (aliases.length === 0) return null;
  const recipients = new Set(
    [to ?? '', cc ?? '']
      .flatMap((text) => text.split(','))
      .map((piece) => piece.trim().toLowerCase())
      .filter((piece) => piece !== ''),
  );
  if (recipients.size > 0) {
    const addressed = aliases.find((a) => recipients.has(a.email.toLowerCase()));
    if (addressed) return addressed;
  }
  return aliases.find((a) => a.isDefault) ?? aliases.find((a) => a.isPrimary) ?? aliases[0];
}
