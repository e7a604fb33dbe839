// The OAuth providers IMAP accounts can sign in with, and the renewal of an
// access token through the native refresh-token grant. The accounts feature
// (sign-in) and the credential routine of the engines both need them, so they
// live here, below both.
import { oauthRefreshToken, type TokenExchangeResult } from '../../shell/commands';

export interface OAuthProvider {
  id: string;
  name: string;
  authUrl: string;
  tokenUrl: string;
  scopes: readonly string[];
  userInfoUrl?: string;
  usePkce: boolean;
}

const MICROSOFT_LOGIN = 'https://login.microsoftonline.com';
const OUTLOOK_RESOURCE = 'https://outlook.office.com';
const YAHOO_LOGIN = 'https://api.login.yahoo.com';

export const OAUTH_PROVIDERS: Readonly<Record<string, OAuthProvider>> = Object.freeze({
  microsoft: Object.freeze({
    id: 'microsoft',
    name: 'Microsoft',
    authUrl: `${MICROSOFT_LOGIN}/consumers/oauth2/v2.0/authorize`,
    tokenUrl: `${MICROSOFT_LOGIN}/consumers/oauth2/v2.0/token`,
    scopes: Object.freeze([
      `${OUTLOOK_RESOURCE}/IMAP.AccessAsUser.All`,
      `${OUTLOOK_RESOURCE}/SMTP.Send`,
      'offline_access',
      'openid',
      'profile',
      'email',
    ]),
    usePkce: true,
  }),
  yahoo: Object.freeze({
    id: 'yahoo',
    name: 'Yahoo',
    authUrl: `${YAHOO_LOGIN}/oauth2/request_auth`,
    tokenUrl: `${YAHOO_LOGIN}/oauth2/get_token`,
    scopes: Object.freeze(['mail-r', 'mail-w', 'openid', 'sdps-r']),
    userInfoUrl: `${YAHOO_LOGIN}/openid/v1/userinfo`,
    usePkce: true,
  }),
});

export function getOAuthProvider(id: string | null | undefined): OAuthProvider | null {
  return id && Object.hasOwn(OAUTH_PROVIDERS, id) ? OAUTH_PROVIDERS[id] : null;
}

// Microsoft wants the scopes again on every grant; the others refuse or
// ignore them.
export function grantScope(provider: OAuthProvider): string | null {
  return provider.id === 'microsoft' ? provider.scopes.join(' ') : null;
}

// Test-only: the address of a loopback fake that stands in for every
// provider's token endpoint. Nothing in the program sets it.
let testOnlyTokenUrl: string | null = null;

const LOOPBACK_HTTP = /^http:\/\/127\.0\.0\.1:\d+\//;

// Refuses anything but a plain loopback address, so that it can never send a
// refresh token anywhere else. Returns a function that removes it again.
export function setTestOnlyTokenUrl(url: string): () => void {
  if (!LOOPBACK_HTTP.test(url)) throw new Error(`setTestOnlyTokenUrl: not a loopback address: ${url}`);
  testOnlyTokenUrl = url;
  return () => {
    if (testOnlyTokenUrl === url) testOnlyTokenUrl = null;
  };
}

// The refresh-token grant against the provider's token endpoint. Rejects with
// the native command's text unchanged.
export function refreshOAuthToken(
  provider: OAuthProvider,
  refreshToken: string,
  clientId: string,
  clientSecret?: string | null,
): Promise<TokenExchangeResult> {
  return oauthRefreshToken({
    tokenUrl: testOnlyTokenUrl ?? provider.tokenUrl,
    refreshToken,
    clientId,
    clientSecret: clientSecret ? clientSecret : null,
    scope: grantScope(provider),
  });
}
