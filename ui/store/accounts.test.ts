import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useAccountStore } from './accountStore';
import {
  getAccount,
  getAccountByEmail,
  getAllAccounts,
  getUnreadableSecrets,
  insertAccount,
  insertCalDavAccount,
  insertImapAccount,
  insertOAuthImapAccount,
  requireReadableSecret,
  STORED_CREDENTIALS_UNREADABLE,
  updateAccountAllTokens,
  updateAccountCalDav,
  updateAccountTokens,
  type AccountItem,
  type NewImapAccount,
} from './accounts';
import { createFieldCipher, isEncryptedValue } from './cipher';
import { runMigrations } from './index';
import { getSetting } from './settings';
import { migratedAccess, quietLog, useStoreHost } from './testing/host';
import { memoryKeyFiles } from './testing/memoryKeyFiles';
import { count } from './testing/seed';
import type { SqlHandle } from './types';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
});
afterEach(() => vi.restoreAllMocks());

const SECRETS = ['access_token', 'refresh_token', 'imap_password', 'oauth_client_secret', 'caldav_password'] as const;

const imap = (overrides: Partial<NewImapAccount> = {}): NewImapAccount => ({
  id: 'imap-1',
  email: 'me@example.org',
  displayName: 'Me',
  avatarUrl: null,
  imapHost: 'imap.example.org',
  imapPort: 993,
  imapSecurity: 'tls',
  smtpHost: 'smtp.example.org',
  smtpPort: 465,
  smtpSecurity: 'tls',
  authMethod: 'password',
  password: 'pa:ss word',
  imapUsername: '',
  acceptInvalidCerts: false,
  ...overrides,
});

const raw = async (id: string) =>
  (await db.select<Record<string, unknown>>('SELECT * FROM accounts WHERE id = $1', [id]))[0];

describe('account rows', () => {
  it('store every secret enciphered and read them back in clear', async () => {
    await insertImapAccount(imap(), db);
    await insertOAuthImapAccount(
      {
        ...imap({ id: 'oauth-1', email: 'o@example.org', imapUsername: 'o-user', acceptInvalidCerts: true }),
        accessToken: 'at-1',
        refreshToken: 'rt-1',
        tokenExpiresAt: 1_700_000_000,
        oauthProvider: 'microsoft',
        oauthClientId: 'client',
        oauthClientSecret: 'cs-1',
      },
      db,
    );
    await insertAccount(
      { id: 'g-1', email: 'g@example.org', displayName: 'G', avatarUrl: null, accessToken: 'gat', refreshToken: 'grt', tokenExpiresAt: 5 },
      db,
    );
    await insertCalDavAccount(
      { id: 'c-1', email: 'c@example.org', displayName: 'C', caldavUrl: 'https://dav', caldavUsername: 'u', caldavPassword: 'cp' },
      db,
    );
    for (const id of ['imap-1', 'oauth-1', 'g-1', 'c-1']) {
      const row = await raw(id);
      for (const column of SECRETS) {
        const value = row[column];
        if (value !== null) expect(isEncryptedValue(value as string), `${id}.${column}`).toBe(true);
      }
    }
    expect(await getAccount('imap-1', db)).toMatchObject({
      provider: 'imap', auth_method: 'password', imap_password: 'pa:ss word', imap_username: null,
      access_token: null, accept_invalid_certs: 0,
    });
    expect(await getAccount('oauth-1', db)).toMatchObject({
      auth_method: 'oauth2', imap_password: null, access_token: 'at-1', refresh_token: 'rt-1',
      oauth_client_secret: 'cs-1', imap_username: 'o-user', accept_invalid_certs: 1,
    });
    expect(await getAccount('g-1', db)).toMatchObject({ provider: 'gmail_api', auth_method: 'oauth', access_token: 'gat' });
    expect(await getAccount('c-1', db)).toMatchObject({
      provider: 'caldav', calendar_provider: 'caldav', caldav_password: 'cp', caldav_principal_url: null, avatar_url: null,
    });
    expect((await getAllAccounts(db)).map((a) => a.id)).toEqual(['imap-1', 'oauth-1', 'g-1', 'c-1']);
    expect((await getAccountByEmail('o@example.org', db))?.id).toBe('oauth-1');
  });

  it('updates tokens and CalDAV settings enciphered', async () => {
    await insertImapAccount(imap(), db);
    await updateAccountTokens('imap-1', 'new-at', 99, db);
    await updateAccountAllTokens('imap-1', 'at-2', 'rt-2', 100, db);
    await updateAccountCalDav('imap-1', { caldavUrl: 'u', caldavUsername: 'n', caldavPassword: 'p', calendarProvider: 'caldav' }, db);
    const row = await raw('imap-1');
    expect([row.access_token, row.refresh_token, row.caldav_password].every((v) => isEncryptedValue(v as string))).toBe(true);
    expect(await getAccount('imap-1', db)).toMatchObject({
      access_token: 'at-2', refresh_token: 'rt-2', token_expires_at: 100, caldav_password: 'p', caldav_home_url: null,
    });
  });

  it('an OAuth IMAP account without a client secret stores and reads NULL', async () => {
    await insertOAuthImapAccount(
      { ...imap(), accessToken: 'a', refreshToken: 'r', tokenExpiresAt: 1, oauthProvider: 'p', oauthClientId: 'c' },
      db,
    );
    expect((await raw('imap-1')).oauth_client_secret).toBeNull();
    expect((await getAccount('imap-1', db))!.oauth_client_secret).toBeNull();
  });

  it('readers of an empty table or an unknown id find nothing', async () => {
    expect(await getAllAccounts(db)).toEqual([]);
    expect(await getAccount('nope', db)).toBeNull();
  });

  it('a second account with a stored address fails and leaves the table as it was', async () => {
    await insertImapAccount(imap(), db);
    await expect(insertImapAccount(imap({ id: 'imap-2' }), db)).rejects.toMatch(/UNIQUE constraint failed: accounts.email/);
    expect(await count(db, 'accounts')).toBe(1);
  });
});

describe('secrets that do not decipher', () => {
  it('a plain password of an older version passes unchanged and silently', async () => {
    await insertImapAccount(imap(), db);
    await db.execute("UPDATE accounts SET imap_password = 'legacy-plain' WHERE id = 'imap-1'", []);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const row = (await getAccount('imap-1', db))!;
    expect(row.imap_password).toBe('legacy-plain');
    expect(requireReadableSecret(row, 'imap_password')).toBe('legacy-plain');
    expect(warn).not.toHaveBeenCalled();
  });

  it('a value made under a lost key comes back as stored, warned, and is refused for sending', async () => {
    const lostKey = createFieldCipher(memoryKeyFiles());
    await insertImapAccount(imap(), db);
    const stale = await lostKey.encryptValue('old password');
    await db.execute('UPDATE accounts SET imap_password = $1 WHERE id = $2', [stale, 'imap-1']);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const row = (await getAccount('imap-1', db))!;
    expect(row.imap_password).toBe(stale);
    expect(warn).toHaveBeenCalledWith('Failed to decrypt IMAP password, using raw value:', expect.anything());
    expect(getUnreadableSecrets(row)).toEqual(['imap_password']);
    expect(() => requireReadableSecret(row, 'imap_password')).toThrow(STORED_CREDENTIALS_UNREADABLE);
    expect(requireReadableSecret(row, 'access_token')).toBeNull();
  });
});

const item = (id: string): AccountItem => ({ id, email: `${id}@x`, displayName: null, avatarUrl: null, isActive: true, provider: 'imap' });

describe('the account store', () => {
  beforeEach(() => useAccountStore.setState({ accounts: [], activeAccountId: null }));

  it.each([
    ['a wanted id in the list', ['a', 'b'], 'b', 'b'],
    ['a wanted id not in the list', ['a', 'b'], 'z', 'a'],
    ['no wanted id', ['a', 'b'], undefined, 'a'],
    ['an empty list', [], 'a', null],
  ])('setAccounts with %s', (_, ids, wanted, active) => {
    useAccountStore.getState().setAccounts(ids.map(item), wanted);
    expect(useAccountStore.getState().activeAccountId).toBe(active);
  });

  it('adds, removes and moves the active account', () => {
    const s = useAccountStore.getState;
    s().addAccount(item('a'));
    s().addAccount(item('b'));
    s().addAccount(item('c'));
    expect(s().activeAccountId).toBe('a');
    s().removeAccount('b');
    expect(s().activeAccountId).toBe('a');
    s().removeAccount('a');
    expect(s().activeAccountId).toBe('c');
    s().removeAccount('c');
    expect(s().activeAccountId).toBeNull();
  });

  it('setActiveAccount writes the setting of the page database', async () => {
    await runMigrations(quietLog);
    useAccountStore.getState().setActiveAccount('acc-9');
    expect(useAccountStore.getState().activeAccountId).toBe('acc-9');
    await vi.waitFor(async () => expect(await getSetting('active_account_id')).toBe('acc-9'));
  });
});
