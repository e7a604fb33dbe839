// Which accounts each part of the Accounts tab shows.
import type { AccountItem } from '../../../store/accounts';
import type { SendAsAlias } from '../../../providers/hosted/sendAsAliases';

export function mailAccounts(accounts: readonly AccountItem[]): AccountItem[] {
  return accounts.filter((a) => a.provider !== 'caldav');
}

export function calendarAccounts(accounts: readonly AccountItem[]): AccountItem[] {
  return accounts.filter((a) => a.provider === 'caldav');
}

// The first switched-on account, whatever is selected in the sidebar.
export function firstEnabledAccount(accounts: readonly AccountItem[]): AccountItem | null {
  return accounts.find((a) => a.isActive) ?? null;
}

export function enabledAccountIds(accounts: readonly AccountItem[]): string[] {
  return accounts.filter((a) => a.isActive).map((a) => a.id);
}

export function providerBadge(provider: string): string {
  return provider === 'imap' ? 'IMAP' : 'Gmail';
}

export function aliasLabel(alias: SendAsAlias): string {
  return alias.displayName ? `${alias.displayName} <${alias.email}>` : alias.email;
}

export function aliasBadges(alias: SendAsAlias): string[] {
  const badges: string[] = [];
  if (alias.isPrimary) badges.push('Primary');
  if (alias.isDefault) badges.push('Default');
  if (alias.verificationStatus !== 'accepted') badges.push(alias.verificationStatus);
  return badges;
}

export function markDefault(aliases: readonly SendAsAlias[], aliasId: string): SendAsAlias[] {
  return aliases.map((a) => ({ ...a, isDefault: a.id === aliasId }));
}

// Loads where only the newest answer counts: an answer that arrives after a
// newer load started is dropped.
export function latestOnly(): <T>(load: Promise<T>) => Promise<{ current: boolean; value: T }> {
  let generation = 0;
  return async (load) => {
    const mine = ++generation;
    const value = await load;
    return { current: mine === generation, value };
  };
}
