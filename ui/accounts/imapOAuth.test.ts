import { afterEach, describe, expect, it, vi } from 'vitest';
import { recordCalls } from '../providers/testing/recordingTransport';
import type { TokenExchangeResult } from '../shell/commands';
import { authorizationUrl, decodeIdToken, exchangeOAuthCode, fetchOAuthUserInfo, getOAuthProvider, startOAuthFlow } from './imapOAuth';
import { base64UrlEncode, generateCodeVerifier, sha256Base64Url } from './pkce';

const b64url = (text: string) => base64UrlEncode(new TextEncoder().encode(text));
const jwt = (payload: unknown) => `${b64url('{"alg":"none"}')}.${b64url(JSON.stringify(payload))}.sig`;
const tokens = (over: Partial<TokenExchangeResult> = {}): TokenExchangeResult => ({
  access_token: 'at',
  refresh_token: 'rt',
  expires_in: 3600,
  token_type: 'Bearer',
  scope: null,
  id_token: null,
  ...over,
});
const microsoft = getOAuthProvider('microsoft')!;
const yahoo = getOAuthProvider('yahoo')!;

afterEach(() => vi.unstubAllGlobals());

describe('PKCE', () => {
  it('makes 43-character verifiers and the RFC 7636 challenge', async () => {
    const v = generateCodeVerifier();
    expect(v).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(generateCodeVerifier()).not.toBe(v);
    // RFC 7636, appendix B.
    expect(await sha256Base64Url('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk')).toBe('E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM');
    expect(base64UrlEncode(new Uint8Array([0xfb, 0xff]))).toBe('-_8');
  });
});

describe('decodeIdToken', () => {
  it.each<[name: string, token: string, result: Record<string, unknown> | RegExp]>([
    ['payload', jwt({ email: 'a@x.org' }), { email: 'a@x.org' }],
    ['non-ASCII name', jwt({ name: 'Zoë Ærø 山田' }), { name: 'Zoë Ærø 山田' }],
    ['padding kept', `h.${b64url('{"a":1}')}==.s`, { a: 1 }],
    ['no dot', 'abc', /^Invalid ID token format$/],
    ['empty payload', 'abc..sig', /^Invalid ID token format$/],
    ['not base64url', 'h.a+b/c.s', /base64url/],
    ['not JSON', `h.${b64url('not json')}.s`, /JSON|Unexpected/],
    ['not an object', `h.${b64url('[1]')}.s`, /not an object/],
  ])('%s', (_name, token, result) => {
    if (result instanceof RegExp) expect(() => decodeIdToken(token)).toThrow(result);
    else expect(decodeIdToken(token)).toEqual(result);
  });
});

describe('fetchOAuthUserInfo', () => {
  it.each<[name: string, idToken: string | null, email: string, userName: string]>([
    ['email claim', jwt({ email: 'e@x.org', preferred_username: 'p@x.org', name: 'N' }), 'e@x.org', 'N'],
    ['preferred user name', jwt({ preferred_username: 'p@x.org' }), 'p@x.org', ''],
    ['no ID token', null, '', ''],
  ])('microsoft, %s, asks no server', async (_name, idToken, email, userName) => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    expect(await fetchOAuthUserInfo(microsoft, tokens({ id_token: idToken }))).toEqual({ email, name: userName });
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each<[name: string, reply: Record<string, unknown>, expected: Record<string, unknown>]>([
    ['name', { email: 'y@x.org', name: 'Y', nickname: 'n' }, { email: 'y@x.org', name: 'Y' }],
    ['nickname', { email: 'y@x.org', nickname: 'nick', picture: 'https://p' }, { email: 'y@x.org', name: 'nick', picture: 'https://p' }],
    ['nothing', {}, { email: '', name: '' }],
  ])('yahoo, %s', async (_name, reply, expected) => {
    const fetch = vi.fn(async () => new Response(JSON.stringify(reply), { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    expect(await fetchOAuthUserInfo(yahoo, tokens({ access_token: 'tok' }))).toEqual(expected);
    expect(fetch).toHaveBeenCalledWith('https://api.login.yahoo.com/openid/v1/userinfo', expect.objectContaining({ headers: { Authorization: 'Bearer tok' } }));
  });

  it('fails with the body of a refusal, and for a provider without an endpoint', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('nope', { status: 401 })));
    await expect(fetchOAuthUserInfo(yahoo, tokens())).rejects.toThrow('Failed to fetch user info: nope');
    await expect(fetchOAuthUserInfo({ ...yahoo, id: 'other', userInfoUrl: undefined }, tokens())).rejects.toThrow(
      'Provider other has no user info endpoint',
    );
  });
});

describe('the authorisation address and the exchange', () => {
  it.each<[id: string, keys: string[]]>([
    ['microsoft', ['client_id', 'redirect_uri', 'response_type', 'scope', 'state', 'code_challenge', 'code_challenge_method', 'prompt', 'response_mode']],
    ['yahoo', ['client_id', 'redirect_uri', 'response_type', 'scope', 'state', 'code_challenge', 'code_challenge_method']],
  ])('%s', async (id, keys) => {
    const provider = getOAuthProvider(id)!;
    const url = new URL(await authorizationUrl(provider, 'cid', 'st', 'ch'));
    expect(`${url.origin}${url.pathname}`).toBe(provider.authUrl);
    expect([...url.searchParams.keys()]).toEqual(keys);
    expect(url.searchParams.get('scope')).toBe(provider.scopes.join(' '));
    expect(url.search).toContain('+'); // spaces as "+"
    expect(url.searchParams.get('redirect_uri')).toBe('http://127.0.0.1:17248');
  });

  it.each<[id: string, secret: string | null | undefined, expected: Record<string, unknown>]>([
    ['microsoft', '', { scope: microsoft.scopes.join(' '), codeVerifier: 'v' }],
    ['yahoo', null, { codeVerifier: 'v' }],
    ['yahoo', 'shh', { codeVerifier: 'v', clientSecret: 'shh' }],
  ])('%s exchange with secret %j', async (id, secret, expected) => {
    const { calls, restore } = recordCalls(() => tokens());
    try {
      const provider = getOAuthProvider(id)!;
      await exchangeOAuthCode(provider, 'code', 'cid', 'http://127.0.0.1:17248', 'v', secret);
      expect(calls).toEqual([
        {
          command: 'oauth_exchange_token',
          args: { tokenUrl: provider.tokenUrl, code: 'code', clientId: 'cid', redirectUri: 'http://127.0.0.1:17248', ...expected },
        },
      ]);
    } finally {
      restore();
    }
  });

  it('refuses a returned state that is not its own', async () => {
    const { restore } = recordCalls(() => null);
    try {
      await expect(
        startOAuthFlow(yahoo, 'cid', null, {
          listen: async () => ({ code: 'c', state: 'someone-else' }),
          open: async () => {},
          knock: async () => {},
        }),
      ).rejects.toThrow('OAuth state mismatch — possible CSRF attack. Please try again.');
    } finally {
      restore();
    }
  });
});
