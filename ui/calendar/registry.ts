// One calendar provider per account for the page's life, chosen from the
// account row.
import { getAccount, type AccountRow } from '../store/accounts';
import { CalDavCalendarProvider, type AccountSource } from './caldavProvider';
import type { CalendarProvider } from './types';

export type HostedCalendarFactory = (accountId: string) => CalendarProvider;

const providers = new Map<string, CalendarProvider>();
let hostedFactory: HostedCalendarFactory | null = null;
let accounts: AccountSource = (id) => getAccount(id);

// The hosted calendar provider lives with the hosted-mail code, which hands
// its constructor in here.
export function setHostedCalendarFactory(factory: HostedCalendarFactory | null): void {
  hostedFactory = factory;
}

// Tests read accounts from a table of their own.
export function setCalendarAccountSource(source: AccountSource | null): void {
  accounts = source ?? ((id) => getAccount(id));
  providers.clear();
}

const hasCalDavUrl = (a: AccountRow) => a.calendar_provider === 'caldav' && !!a.caldav_url;

export async function getCalendarProvider(accountId: string): Promise<CalendarProvider> {
  const cached = providers.get(accountId);
  if (cached) return cached;
  const account = await accounts(accountId);
  if (!account) throw new Error(`Account ${accountId} not found`);
  let provider: CalendarProvider;
  if (account.provider === 'caldav' || hasCalDavUrl(account)) {
    provider = new CalDavCalendarProvider(accountId, accounts);
  } else if (account.provider === 'gmail_api' || account.calendar_provider === 'google_api') {
    if (!hostedFactory) throw new Error(`No calendar provider configured for account ${accountId}`);
    provider = hostedFactory(accountId);
  } else {
    throw new Error(`No calendar provider configured for account ${accountId}`);
  }
  // Two first uses may both get here; the later one stays.
  providers.set(accountId, provider);
  return provider;
}

export async function hasCalendarProvider(accountId: string): Promise<boolean> {
  const account = await accounts(accountId);
  return !!account && (account.provider === 'caldav' || account.provider === 'gmail_api' || hasCalDavUrl(account));
}

export function evictCalendarProvider(accountId: string): void {
  providers.delete(accountId);
}
