import { describe, expect, it } from 'vitest';

import type { SendAsAlias } from '../../../providers/hosted/sendAsAliases';
import type { AccountItem } from '../../../store/accounts';
import { aliasBadges, aliasLabel, calendarAccounts, enabledAccountIds, firstEnabledAccount, latestOnly, mailAccounts } from './accountLists';

const account = (id: string, provider: string, isActive = true): AccountItem => ({
  id,
  email: `${id}@example.com`,
  displayName: null,
  avatarUrl: null,
  isActive,
  provider,
});

describe('account lists', () => {
  const list = [account('off', 'imap', false), account('cal', 'caldav'), account('g', 'gmail_api'), account('i', 'imap')];

  it('splits mail from calendar accounts, keeping disabled ones and store order', () => {
    expect(mailAccounts(list).map((a) => a.id)).toEqual(['off', 'g', 'i']);
    expect(calendarAccounts(list).map((a) => a.id)).toEqual(['cal']);
  });

  it('takes the first switched-on account, not the first one', () => {
    expect(firstEnabledAccount(list)?.id).toBe('cal');
    expect(firstEnabledAccount([account('x', 'imap', false)])).toBeNull();
    expect(enabledAccountIds([account('x', 'imap', false)])).toEqual([]);
  });
});

const alias = (over: Partial<SendAsAlias>): SendAsAlias => ({
  id: 'al',
  accountId: 'a',
  email: 'me@example.com',
  displayName: null,
  replyToAddress: null,
  signatureId: null,
  isPrimary: false,
  isDefault: false,
  treatAsAlias: false,
  verificationStatus: 'accepted',
  ...over,
});

describe('alias rows', () => {
  it.each([
    ['accepted primary default', alias({ isPrimary: true, isDefault: true }), ['Primary', 'Default']],
    ['pending shows its status', alias({ verificationStatus: 'pending' }), ['pending']],
    ['plain accepted', alias({}), []],
  ])('%s', (_n, a, badges) => {
    expect(aliasBadges(a)).toEqual(badges);
  });

  it('writes the name with the address in angle brackets', () => {
    expect(aliasLabel(alias({ displayName: 'Me' }))).toBe('Me <me@example.com>');
    expect(aliasLabel(alias({}))).toBe('me@example.com');
  });
});

describe('latest load only', () => {
  it('drops an answer that arrives after a newer load started', async () => {
    const load = latestOnly();
    let finishOld: (v: string) => void = () => {};
    const old = load(new Promise<string>((r) => (finishOld = r)));
    const fresh = await load(Promise.resolve('new'));
    finishOld('old');
    expect(fresh).toEqual({ current: true, value: 'new' });
    expect(await old).toEqual({ current: false, value: 'old' });
  });
});
