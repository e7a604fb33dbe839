// Senders whose mail always notifies, per account (table notification_vips).
import { dbOf } from '../../store/handle';
import type { SqlHandle } from '../../store/types';
import { normaliseAddress } from './shouldNotify';

export interface VipSenderRow {
  id: string;
  account_id: string;
  email_address: string;
  display_name: string | null;
  created_at: number;
}

async function getVipSenders(accountId: string, on?: SqlHandle): Promise<Set<string>> {
  const rows = await (await dbOf(on)).select<{ email_address: string }>(
    'SELECT email_address FROM notification_vips WHERE account_id = $1',
    [accountId],
  );
  return new Set(rows.map((r) => normaliseAddress(r.email_address)));
}

async function getAllVipSenders(accountId: string, on?: SqlHandle): Promise<VipSenderRow[]> {
  return (await dbOf(on)).select<VipSenderRow>(
    'SELECT * FROM notification_vips WHERE account_id = $1 ORDER BY display_name, email_address',
    [accountId],
  );
}

async function addVipSender(accountId: string, address: string, displayName?: string | null, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    'INSERT OR IGNORE INTO notification_vips (id, account_id, email_address, display_name) VALUES ($1, $2, $3, $4)',
    [crypto.randomUUID(), accountId, normaliseAddress(address), displayName ?? null],
  );
}

async function removeVipSender(accountId: string, address: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM notification_vips WHERE account_id = $1 AND email_address = $2', [
    accountId,
    normaliseAddress(address),
  ]);
}

async function isVipSender(accountId: string, address: string, on?: SqlHandle): Promise<boolean> {
  const rows = await (await dbOf(on)).select<{ one: number }>(
    'SELECT 1 AS one FROM notification_vips WHERE account_id = $1 AND email_address = $2 LIMIT 1',
    [accountId, normaliseAddress(address)],
  );
  return rows.length > 0;
}

export const vipSenders = { addVipSender, getAllVipSenders, getVipSenders, isVipSender, removeVipSender };
export { addVipSender, getAllVipSenders, getVipSenders, isVipSender, removeVipSender };
