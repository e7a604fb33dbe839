// Senders whose remote images always load, per account. Addresses are kept
// lower-cased and trimmed; callers compare in that form.
import { dbOf } from '../../store/handle';
import type { SqlHandle } from '../../store/types';

export const normalizeAddress = (address: string): string => address.trim().toLowerCase();

// SQLite's default limit of bound variables is far above any sender list a
// view asks about; a longer list is asked in slices.
const SLICE = 500;

export async function getAllowlistedSenders(
  accountId: string,
  addresses: readonly string[],
  on?: SqlHandle,
): Promise<Set<string>> {
  const found = new Set<string>();
  if (addresses.length === 0) return found;
  const wanted = [...new Set(addresses.map(normalizeAddress))];
  const db = await dbOf(on);
  for (let at = 0; at < wanted.length; at += SLICE) {
    const slice = wanted.slice(at, at + SLICE);
    const marks = slice.map((_, i) => `$${i + 2}`).join(', ');
    const rows = await db.select<{ sender_address: string }>(
      `SELECT sender_address FROM image_allowlist WHERE account_id = $1 AND sender_address IN (${marks})`,
      [accountId, ...slice],
    );
    for (const row of rows) found.add(row.sender_address);
  }
  return found;
}

export async function allowImagesFromSender(accountId: string, address: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    'INSERT INTO image_allowlist (id, account_id, sender_address) VALUES ($1, $2, $3) ON CONFLICT (account_id, sender_address) DO NOTHING',
    [crypto.randomUUID(), accountId, normalizeAddress(address)],
  );
}
