// Imports an account's send-as list from the hosted service. Addresses the
// service no longer lists stay; the default flag is never written here.
import type { SqlHandle } from '../../store/types';
import { upsertAlias } from './sendAsAliases';

export interface SendAsClient {
  request(path: string): Promise<unknown>;
}

interface SendAsEntry {
  sendAsEmail?: unknown;
  displayName?: unknown;
  replyToAddress?: unknown;
  isPrimary?: unknown;
  treatAsAlias?: unknown;
  verificationStatus?: unknown;
}

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export async function syncSendAsAliases(client: SendAsClient, accountId: string, on?: SqlHandle): Promise<void> {
  const reply = (await client.request('/settings/sendAs')) as { sendAs?: unknown } | null | undefined;
  const entries = reply?.sendAs;
  if (!Array.isArray(entries)) return;
  for (const entry of entries as SendAsEntry[]) {
    const email = text(entry?.sendAsEmail);
    if (email === null) {
      // Not an address one could send from; the rest of the list still counts.
      console.warn(`[sendAs] Entry without an address skipped for ${accountId}`);
      continue;
    }
    await upsertAlias(
      {
        accountId,
        email,
        displayName: text(entry.displayName),
        replyToAddress: text(entry.replyToAddress),
        isPrimary: entry.isPrimary === true,
        treatAsAlias: entry.treatAsAlias !== false,
        verificationStatus: text(entry.verificationStatus) ?? 'accepted',
      },
      on,
    );
  }
}
