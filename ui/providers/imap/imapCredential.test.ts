// The credential routine's own decisions, without a mail server: which
// secret it gives, the texts it fails with, and what a renewal posts.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  getAccount,
  insertOAuthImapAccount,
  STORED_CREDENTIALS_UNREADABLE,
  type AccountRow,
  type NewOAuthImapAccount,
} from '../../store/accounts';
import { createFieldCipher } from '../../store/cipher';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { memoryKeyFiles } from '../../store/testing/memoryKeyFiles';
import { useClockForTests } from '../clock';
import { accountRow } from '../testing/accountRow';
import { ManualClock } from '../testing/manualClock';
import { FakeTokenEndpoint } from '../testing/oauthFakes';
import { recordCalls } from '../testing/recordingTransport';
import { buildImapConfig } from './imapCommands';
import { getImapCredential } from './imapCredential';
import { setTestOnlyTokenUrl } from './oauthProviders';

useStoreHost();

// The clock stands still in this file; the tables below are built from it.
const START_MS = Date.UTC(2024, 0, 15, 9, 30);
const undo: (() => void)[] = [];
beforeAll(async () => {
  await runMigrations(quietLog);
});
beforeEach(async () => {
  undo.push(useClockForTests(new ManualClock(START_MS)));
  await (await getDb()).execute('DELETE FROM accounts');
});
afterEach(() => {
  while (undo.length > 0) undo.pop()!();
  vi.restoreAllMocks();
});
afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
});

const now = () => START_MS / 1000;

const oauth = (overrides: Partial<AccountRow> = {}) =>
  accountRow({
    auth_method: 'oauth2',
    imap_password: null,
    access_token: 'at',
    refresh_token: 'rt',
    token_expires_at: now() + 3600,
    oauth_provider: 'microsoft',
    oauth_client_id: 'cid',
    ...overrides,
  });

describe('which secret is sent', () => {
  it.each<[string, AccountRow, string]>([
    ['a password account: its password', accountRow({ imap_password: 'pw' }), 'pw'],
    ['a password account without one: the empty text', accountRow({ imap_password: null }), ''],
    ['a password account with a token left on its row: still the password', accountRow({ imap_password: 'pw', access_token: 'left', oauth_provider: 'yahoo' }), 'pw'],
    ['the store default "oauth" is a password account', accountRow({ auth_method: 'oauth', imap_password: 'pw', access_token: 'left' }), 'pw'],
    ['"oauth2" without a provider: the stored token, never renewed', oauth({ oauth_provider: null, token_expires_at: 0, refresh_token: null }), 'at'],
    ['"oauth2" without a provider or token: the password', oauth({ oauth_provider: '', access_token: null, imap_password: 'pw' }), 'pw'],
    ['an OAuth token with time left', oauth({ token_expires_at: now() + 301 }), 'at'],
  ])('%s', async (_, account, expected) => {
    const recorded = recordCalls();
    undo.push(recorded.restore);
    expect(await getImapCredential(account)).toBe(expected);
    expect(recorded.calls).toEqual([]);
  });

  it.each<[string, Partial<AccountRow>, string]>([
    ['no access token', { access_token: null }, 'OAuth account me@example.org has no access token'],
    ['an empty access token', { access_token: '' }, 'OAuth account me@example.org has no access token'],
    ['no refresh token', { refresh_token: null }, 'OAuth account me@example.org has no refresh token'],
    ['an unknown provider', { oauth_provider: 'google', token_expires_at: 0 }, 'Unknown OAuth provider: google'],
    ['no client id', { oauth_client_id: '', token_expires_at: null }, 'OAuth account me@example.org has no client ID'],
  ])('%s fails with its text before any request', async (_, overrides, text) => {
    const recorded = recordCalls();
    undo.push(recorded.restore);
    await expect(getImapCredential(oauth(overrides))).rejects.toThrow(new Error(text));
    expect(recorded.calls).toEqual([]);
  });

  it('an unknown provider does not matter while the token has time left', async () => {
    expect(await getImapCredential(oauth({ oauth_provider: 'google' }))).toBe('at');
  });
});

const oauthAccount = (overrides: Partial<NewOAuthImapAccount> = {}): NewOAuthImapAccount => ({
  id: 'acc',
  email: 'me@example.org',
  displayName: null,
  avatarUrl: null,
  imapHost: '127.0.0.1',
  imapPort: 1,
  imapSecurity: 'none',
  smtpHost: '127.0.0.1',
  smtpPort: 1,
  smtpSecurity: 'none',
  acceptInvalidCerts: false,
  accessToken: 'at-old',
  refreshToken: 'rt-1',
  tokenExpiresAt: now(),
  oauthProvider: 'microsoft',
  oauthClientId: 'cid',
  ...overrides,
});

describe('secrets that did not decipher', () => {
  // Written under a key this installation no longer has.
  const lostKey = createFieldCipher(memoryKeyFiles());

  it.each([
    ['the password of a password account', 'imap_password', 'password'],
    ['the access token', 'access_token', 'oauth2'],
    ['the refresh token of an expired token', 'refresh_token', 'oauth2'],
    ['the client secret of an expired token', 'oauth_client_secret', 'oauth2'],
  ])('%s: "sign in again", before any connection', async (_, column, method) => {
    await insertOAuthImapAccount(oauthAccount({ oauthClientSecret: 'cs' }));
    await (await getDb()).execute(`UPDATE accounts SET ${column} = $1, auth_method = $2, imap_password = $3`, [
      await lostKey.encryptValue('stale'),
      method,
      column === 'imap_password' ? await lostKey.encryptValue('stale') : null,
    ]);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const account = (await getAccount('acc'))!;
    const recorded = recordCalls();
    undo.push(recorded.restore);
    await expect(getImapCredential(account)).rejects.toThrow(STORED_CREDENTIALS_UNREADABLE);
    if (column === 'imap_password') expect(() => buildImapConfig(account)).toThrow(STORED_CREDENTIALS_UNREADABLE);
    expect(recorded.calls).toEqual([]);
  });
});

describe('what a renewal posts', () => {
  let endpoint: FakeTokenEndpoint;
  beforeEach(async () => {
    endpoint = await FakeTokenEndpoint.start();
    undo.push(setTestOnlyTokenUrl(endpoint.url));
  });
  afterEach(() => endpoint.close());

  it.each([
    [
      'Microsoft with a client secret: the scopes again',
      { oauthProvider: 'microsoft', oauthClientSecret: 'cs' },
      {
        refresh_token: 'rt-1', client_id: 'cid', grant_type: 'refresh_token', client_secret: 'cs',
        scope: 'https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access openid profile email',
      },
    ],
    [
      'Yahoo without a client secret: neither secret nor scope',
      { oauthProvider: 'yahoo', oauthClientSecret: null },
      { refresh_token: 'rt-1', client_id: 'cid', grant_type: 'refresh_token' },
    ],
    [
      'an empty client secret is no secret',
      { oauthProvider: 'yahoo', oauthClientSecret: '' },
      { refresh_token: 'rt-1', client_id: 'cid', grant_type: 'refresh_token' },
    ],
  ])('%s', async (_, overrides, form) => {
    await insertOAuthImapAccount(oauthAccount(overrides));
    expect(await getImapCredential((await getAccount('acc'))!)).toBe('tok-1');
    expect(endpoint.calls).toEqual([form]);
  });

  it('a reply without an access token is a failure, and nothing is stored', async () => {
    await insertOAuthImapAccount(oauthAccount());
    endpoint.answerWith = { access_token: '', token_type: 'Bearer', expires_in: 3600 };
    const account = (await getAccount('acc'))!;
    await expect(getImapCredential(account)).rejects.toThrow('Token refresh failed: the reply holds no access token');
    expect((await getAccount('acc'))!).toMatchObject({ access_token: 'at-old', token_expires_at: now() });
    expect(account.access_token).toBe('at-old');
  });
});
