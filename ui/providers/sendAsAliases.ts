// Send-as aliases of an account: the addresses the composer may send from.
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';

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
  verification_status: string | null;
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
  verificationStatus: string | null;
}

// Primary first, then by address.
export async function getAliasesForAccount(accountId: string, on?: SqlHandle): Promise<SendAsAliasRow[]> {
  return (await dbOf(on)).select<SendAsAliasRow>(
    'SELECT * FROM send_as_aliases WHERE account_id = $1 ORDER BY is_primary DESC, email ASC',
    [accountId],
  );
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

const bareAddress = (entry: string) => (/<([^<>]*)>/.exec(entry)?.[1] ?? entry).trim().toLowerCase();

// The alias a reply is sent from: the one among the recipients, else the
// default, else the primary, else the first.
export function pickReplyAlias(aliases: SendAsAlias[], toText: string, ccText: string): SendAsAlias | null {
  if (aliases.length === 0) return null;
  const recipients = new Set(
    `${toText},${ccText}`
      .split(',')
      .map(bareAddress)
      .filter((a) => a !== ''),
  );
  return (
    aliases.find((a) => recipients.has(a.email.toLowerCase())) ??
    aliases.find((a) => a.isDefault) ??
    aliases.find((a) => a.isPrimary) ??
    aliases[0] ??
    null
  );
}

export function pickNewMessageAlias(aliases: SendAsAlias[]): SendAsAlias | null {
  return aliases.find((a) => a.isDefault) ?? aliases.find((a) => a.isPrimary) ?? aliases[0] ?? null;
}
