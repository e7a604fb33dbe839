// The per-window registry of hosted-mail clients on the real store, with the
// API fake and the fake token endpoint standing in for the service.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../../tests/servers/hosted-mail/fake';
import { getAccount, insertAccount, insertImapAccount, STORED_CREDENTIALS_UNREADABLE } from '../../store/accounts';
import { createFieldCipher, isEncryptedValue } from '../../store/cipher';
import { memoryKeyFiles } from '../../store/testing/memoryKeyFiles';
import { runMigrations } from '../../store/index';
import { setSecureSetting, setSetting } from '../../store/settings';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { useClockForTests } from '../clock';
import { FakeTokenEndpoint } from '../testing/oauthFakes';
import { ManualClock } from '../testing/manualClock';
import {
  CLIENT_ID_MISSING,
  getGmailClient,
  hostedEndpoints,
  initializeClients,
  reauthorizeAccount,
  resetGmailClientsForTests,
  setGmailSignIn,
  SIGN_IN_UNAVAILABLE,
  TEST_ENDPOINTS_SETTING,
  type SignInResult,
} from './gmailClient';

useStoreHost();

let fake: HostedMailFake;
let tokens: FakeTokenEndpoint;
let clock: ManualClock;
const undo: (() => void)[] = [];
const nowS = () => Math.floor(clock.nowMs() / 1000);

beforeAll(async () => {
  await runMigrations(quietLog);
  fake = await startHostedMailFake();
});

afterAll(async () => {
  await fake.stop();
});

async function hostedAccount(id: string, overrides: { accessToken?: string; refreshToken?: string; expiresAt?: number } = {}) {
  await insertAccount({
    id,
    email: `${id}@example.com`,
    displayName: null,
    avatarUrl: null,
    accessToken: overrides.accessToken ?? 'old-token',
    refreshToken: overrides.refreshToken ?? 'rt-1',
    tokenExpiresAt: overrides.expiresAt ?? nowS() + 3600,
  });
}

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await db.execute('DELETE FROM settings');
  await fake.reset();
  tokens = await FakeTokenEndpoint.start();
  clock = new ManualClock();
  undo.push(useClockForTests(clock));
  resetGmailClientsForTests();
  vi.stubGlobal('navigator', { webdriver: true });
  await setSetting('google_client_id', 'client-1');
  await setSecureSetting('google_client_secret', 'secret-1');
  await setSetting(TEST_ENDPOINTS_SETTING, JSON.stringify({ apiBase: fake.apiBase, tokenEndpoint: tokens.url }));
});

afterEach(async () => {
  while (undo.length > 0) undo.pop()!();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  resetGmailClientsForTests();
  await tokens.close();
});

describe('getGmailClient', () => {
  it.each<[string, () => Promise<void>, string, string]>([
    ['an unknown account', async () => {}, 'nope', 'Account nope not found'],
    [
      'an IMAP account, even one holding OAuth tokens',
      async () => {
        await insertImapAccount({
          id: 'imap1', email: 'i@example.org', displayName: null, avatarUrl: null, imapHost: 'h', imapPort: 993,
          imapSecurity: 'tls', smtpHost: 'h', smtpPort: 465, smtpSecurity: 'tls', authMethod: 'password', password: 'p',
          acceptInvalidCerts: false,
        });
        await (await getDb()).execute("UPDATE accounts SET access_token = 'a', refresh_token = 'r' WHERE id = 'imap1'", []);
      },
      'imap1',
      'Account imap1 is not a hosted-mail account',
    ],
    ['an account without a refresh token', () => hostedAccount('h2', { refreshToken: '' }), 'h2', 'Account h2 has no tokens'],
    ...(['access_token', 'refresh_token'] as const).map(
      (column) =>
        [
          `an account whose ${column} no longer deciphers (it is never sent as it is stored)`,
          async () => {
            await hostedAccount('h3');
            vi.spyOn(console, 'warn').mockImplementation(() => {});
            const stale = await createFieldCipher(memoryKeyFiles()).encryptValue('stale');
            await (await getDb()).execute(`UPDATE accounts SET ${column} = $1 WHERE id = 'h3'`, [stale]);
          },
          'h3',
          STORED_CREDENTIALS_UNREADABLE,
        ] as [string, () => Promise<void>, string, string],
    ),
    [
      'no client id, before anything else',
      async () => {
        await (await getDb()).execute("DELETE FROM settings WHERE key = 'google_client_id'", []);
      },
      'nope',
      CLIENT_ID_MISSING,
    ],
  ])('fails for %s without any request', async (_name, arrange, id, text) => {
    await arrange();
    await expect(getGmailClient(id)).rejects.toThrow(text);
    expect(await fake.requests()).toEqual([]);
    expect(tokens.calls).toEqual([]);
  });

  it('is made once per account and reaches the fake with the stored token', async () => {
    await hostedAccount('h1');
    const [a, b] = await Promise.all([getGmailClient('h1'), getGmailClient('h1')]);
    expect(a).toBe(b);
    await a.getProfile();
    expect((await fake.requests()).map((r) => r.authorization)).toEqual(['Bearer old-token']);
  });

  it('a row without an expiry renews at the first request and stores the new token enciphered', async () => {
    await hostedAccount('h1');
    await (await getDb()).execute("UPDATE accounts SET token_expires_at = NULL WHERE id = 'h1'", []);
    await (await getGmailClient('h1')).getProfile();
    expect(tokens.calls).toHaveLength(1);
    const row = await getAccount('h1');
    expect([row?.access_token, row?.refresh_token, row?.token_expires_at]).toEqual(['tok-1', 'rt-1', nowS() + 3600]);
    const [stored] = await (await getDb()).select<{ access_token: string }>("SELECT access_token FROM accounts WHERE id = 'h1'", []);
    expect(isEncryptedValue(stored.access_token)).toBe(true);
  });

  it('a rotated refresh token is stored, so the next window can still renew', async () => {
    tokens.rotate = true;
    await hostedAccount('h1', { expiresAt: 0 });
    await (await getGmailClient('h1')).getProfile();
    const row = await getAccount('h1');
    expect([row?.access_token, row?.refresh_token]).toEqual(['tok-1', 'rt-2']);
    // A fresh window builds its client from the row and renews with the new token.
    resetGmailClientsForTests();
    await (await getGmailClient('h1')).refreshToken();
    expect(tokens.calls.map((c) => c.refresh_token)).toEqual(['rt-1', 'rt-2']);
  });
});

describe('the test endpoints', () => {
  it('are read only in a window driven by the test harness', async () => {
    expect(await hostedEndpoints(false)).toEqual({});
    expect(await hostedEndpoints(true)).toEqual({ apiBase: fake.apiBase, tokenEndpoint: tokens.url });
  });

  it('are ignored in a normal window, where the client talks to the service', async () => {
    vi.stubGlobal('navigator', { webdriver: false });
    await hostedAccount('h1');
    expect((await getGmailClient('h1')).urlOf('/profile')).toBe('https://gmail.googleapis.com/gmail/v1/users/me/profile');
  });
});

describe('initializeClients', () => {
  it('builds clients for active hosted accounts with both tokens only', async () => {
    await hostedAccount('h1');
    await hostedAccount('h2', { refreshToken: '' });
    await hostedAccount('h3');
    await (await getDb()).execute("UPDATE accounts SET is_active = 0 WHERE id = 'h3'", []);
    await initializeClients();
    // Built ones come from the registry without reading the settings again.
    await (await getDb()).execute("DELETE FROM settings WHERE key = 'google_client_id'", []);
    await expect(getGmailClient('h1')).resolves.toBeDefined();
    await expect(getGmailClient('h2')).rejects.toThrow(CLIENT_ID_MISSING);
    await expect(getGmailClient('h3')).rejects.toThrow(CLIENT_ID_MISSING);
  });

  it('without a client id builds nothing and reports nothing', async () => {
    await (await getDb()).execute("DELETE FROM settings WHERE key = 'google_client_id'", []);
    await hostedAccount('h1');
    await expect(initializeClients()).resolves.toBeUndefined();
    await expect(getGmailClient('h1')).rejects.toThrow(CLIENT_ID_MISSING);
  });
});

describe('reauthorizeAccount', () => {
  const signedIn = (email: string, refresh?: string): SignInResult => ({
    tokens: { access_token: 'fresh', expires_in: 3599, ...(refresh ? { refresh_token: refresh } : {}) },
    userInfo: { email },
  });

  it.each([
    ['another address', signedIn('other@example.com', 'rt-new'), 'Signed in as other@example.com, but expected h1@example.com. Please sign in with the correct account.'],
    ['no refresh token', signedIn(' H1@Example.com ', undefined), 'Google did not return a refresh token. Please revoke app access at https://myaccount.google.com/permissions and try again.'],
  ])('with %s fails and leaves the stored tokens untouched', async (_name, result, text) => {
    await hostedAccount('h1');
    setGmailSignIn(async () => result);
    await expect(reauthorizeAccount('h1', 'h1@example.com')).rejects.toThrow(text);
    const row = await getAccount('h1');
    expect([row?.access_token, row?.refresh_token]).toEqual(['old-token', 'rt-1']);
  });

  it('stores the new tokens and replaces the client', async () => {
    await hostedAccount('h1');
    const before = await getGmailClient('h1');
    const calls: [string, string | null][] = [];
    setGmailSignIn(async (id, secret) => (calls.push([id, secret]), signedIn('H1@example.com', 'rt-new')));
    await reauthorizeAccount('h1', 'h1@example.com');
    expect(calls).toEqual([['client-1', 'secret-1']]);
    const row = await getAccount('h1');
    expect([row?.access_token, row?.refresh_token, row?.token_expires_at]).toEqual(['fresh', 'rt-new', nowS() + 3599]);
    const after = await getGmailClient('h1');
    expect(after).not.toBe(before);
    await after.getProfile();
    expect((await fake.requests()).map((r) => r.authorization)).toEqual(['Bearer fresh']);
  });

  it('fails with a clear text until the accounts screens install the sign-in', async () => {
    await hostedAccount('h1');
    await expect(reauthorizeAccount('h1', 'h1@example.com')).rejects.toThrow(SIGN_IN_UNAVAILABLE);
  });

  it('of an account that does not exist fails before signing in', async () => {
    const signIn = vi.fn(async () => signedIn('x@example.com', 'r'));
    setGmailSignIn(signIn);
    await expect(reauthorizeAccount('nope', 'x@example.com')).rejects.toThrow('Account nope not found');
    expect(signIn).not.toHaveBeenCalled();
  });
});
