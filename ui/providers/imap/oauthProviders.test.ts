import { afterEach, describe, expect, it } from 'vitest';
import * as accountsSide from '../../accounts/oauthProviders';
import { recordCalls } from '../testing/recordingTransport';
import { OAUTH_PROVIDERS, getOAuthProvider, refreshOAuthToken, setTestOnlyTokenUrl } from './oauthProviders';

describe('getOAuthProvider', () => {
  it.each([
    ['microsoft', 'microsoft'],
    ['yahoo', 'yahoo'],
    ['google', null],
    ['Microsoft', null],
    ['', null],
    [null, null],
    // Names every plain object has must not pass for providers.
    ['constructor', null],
    ['__proto__', null],
    ['toString', null],
  ])('%j gives %j', (id, expected) => {
    expect(getOAuthProvider(id)?.id ?? null).toBe(expected);
  });

  it('the rows carry their token endpoints and scopes', () => {
    expect(OAUTH_PROVIDERS.microsoft).toMatchObject({
      name: 'Microsoft',
      authUrl: 'https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize',
      tokenUrl: 'https://login.microsoftonline.com/consumers/oauth2/v2.0/token',
      scopes: [
        'https://outlook.office.com/IMAP.AccessAsUser.All',
        'https://outlook.office.com/SMTP.Send',
        'offline_access',
        'openid',
        'profile',
        'email',
      ],
      usePkce: true,
    });
    expect(OAUTH_PROVIDERS.microsoft.userInfoUrl).toBeUndefined();
    expect(OAUTH_PROVIDERS.yahoo).toMatchObject({
      name: 'Yahoo',
      authUrl: 'https://api.login.yahoo.com/oauth2/request_auth',
      tokenUrl: 'https://api.login.yahoo.com/oauth2/get_token',
      scopes: ['mail-r', 'mail-w', 'openid', 'sdps-r'],
      userInfoUrl: 'https://api.login.yahoo.com/openid/v1/userinfo',
      usePkce: true,
    });
  });

  it('the sign-in screens see the same table and functions', () => {
    expect(accountsSide.OAUTH_PROVIDERS).toBe(OAUTH_PROVIDERS);
    expect(accountsSide.getOAuthProvider).toBe(getOAuthProvider);
    expect(accountsSide.refreshOAuthToken).toBe(refreshOAuthToken);
  });
});

describe('refreshOAuthToken', () => {
  let restore: (() => void)[] = [];
  afterEach(() => {
    for (const r of restore.reverse()) r();
    restore = [];
  });

  const MS_SCOPE =
    'https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/SMTP.Send offline_access openid profile email';

  it.each([
    ['microsoft', 'secret', 'secret', MS_SCOPE],
    ['microsoft', undefined, null, MS_SCOPE],
    ['yahoo', '', null, null],
    ['yahoo', null, null, null],
    ['yahoo', 's', 's', null],
  ])('%s with client secret %j sends %j and scope %j', async (id, secret, sentSecret, scope) => {
    const recorded = recordCalls(() => ({ access_token: 'a', expires_in: 1 }));
    restore.push(recorded.restore);
    await refreshOAuthToken(getOAuthProvider(id)!, 'rt', 'client', secret);
    expect(recorded.calls).toEqual([
      {
        command: 'oauth_refresh_token',
        args: {
          tokenUrl: getOAuthProvider(id)!.tokenUrl,
          refreshToken: 'rt',
          clientId: 'client',
          clientSecret: sentSecret,
          scope,
        },
      },
    ]);
  });

  it('rejects with the native text unchanged', async () => {
    restore.push(
      recordCalls(() => {
        throw 'Token refresh failed: {"error":"invalid_grant"}';
      }).restore,
    );
    await expect(refreshOAuthToken(OAUTH_PROVIDERS.yahoo, 'rt', 'c')).rejects.toBe(
      'Token refresh failed: {"error":"invalid_grant"}',
    );
  });

  it('goes to the test-only address while one is set, and only to a loopback one', async () => {
    const recorded = recordCalls(() => ({}));
    restore.push(recorded.restore);
    for (const url of ['https://127.0.0.1:8/token', 'http://localhost:8/token', 'http://127.0.0.1.evil.example/token', 'http://10.0.0.1:8/']) {
      expect(() => setTestOnlyTokenUrl(url)).toThrow(/not a loopback address/);
    }
    const unset = setTestOnlyTokenUrl('http://127.0.0.1:4321/token');
    await refreshOAuthToken(OAUTH_PROVIDERS.microsoft, 'rt', 'c');
    unset();
    await refreshOAuthToken(OAUTH_PROVIDERS.microsoft, 'rt', 'c');
    expect(recorded.calls.map((c) => c.args.tokenUrl)).toEqual([
      'http://127.0.0.1:4321/token',
      OAUTH_PROVIDERS.microsoft.tokenUrl,
    ]);
  });
});
