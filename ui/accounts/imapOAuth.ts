// OAuth 2.0 sign-in of IMAP/SMTP accounts (Microsoft, Yahoo) with the user's
// own client registration: PKCE in the system browser, the code exchanged
// through the native token command, then the signed-in address and name.
import { oauthExchangeToken, type TokenExchangeResult } from '../shell/commands';
import {
  OAUTH_PROVIDERS,
  getOAuthProvider,
  grantScope,
  refreshOAuthToken,
  type OAuthProvider,
} from '../providers/imap/oauthProviders';
import { OAUTH_REDIRECT_PORT, OAUTH_REDIRECT_URI, loopbackSignIn, providerUrl, type LoopbackDeps } from './loopbackSignIn';
import { formQuery, generateCodeVerifier, sha256Base64Url } from './pkce';

export { OAUTH_PROVIDERS, OAUTH_REDIRECT_PORT, OAUTH_REDIRECT_URI, getOAuthProvider, refreshOAuthToken, type OAuthProvider };

export const STATE_MISMATCH = 'OAuth state mismatch — possible CSRF attack. Please try again.';
const USER_INFO_TIMEOUT_MS = 30_000;

export interface OAuthUserInfo {
  email: string;
  name: string;
  picture?: string;
}

export interface OAuthSignIn {
  tokens: TokenExchangeResult;
  userInfo: OAuthUserInfo;
}

export async function authorizationUrl(provider: OAuthProvider, clientId: string, state: string, challenge: string): Promise<string> {
  const pairs: [string, string][] = [
    ['client_id', clientId],
    ['redirect_uri', OAUTH_REDIRECT_URI],
    ['response_type', 'code'],
    ['scope', provider.scopes.join(' ')],
    ['state', state],
  ];
  if (provider.usePkce) pairs.push(['code_challenge', challenge], ['code_challenge_method', 'S256']);
  if (provider.id === 'microsoft') pairs.push(['prompt', 'consent'], ['response_mode', 'query']);
  return `${await providerUrl(provider.authUrl)}?${formQuery(pairs)}`;
}

export async function exchangeOAuthCode(
  provider: OAuthProvider,
  code: string,
  clientId: string,
  redirectUri: string,
  verifier: string,
  clientSecret?: string | null,
): Promise<TokenExchangeResult> {
  const request: Parameters<typeof oauthExchangeToken>[0] = {
    tokenUrl: await providerUrl(provider.tokenUrl),
    code,
    clientId,
    redirectUri,
  };
  if (provider.usePkce) request.codeVerifier = verifier;
  if (clientSecret) request.clientSecret = clientSecret;
  const scope = grantScope(provider);
  if (scope !== null) request.scope = scope;
  return oauthExchangeToken(request);
}

function base64UrlBytes(text: string): Uint8Array {
  if (!/^[A-Za-z0-9_-]*={0,2}$/.test(text)) throw new Error('Invalid ID token payload: not base64url');
  const standard = text.replace(/=+$/, '').replace(/-/g, '+').replace(/_/g, '/');
  const binary = atob(standard + '='.repeat((4 - (standard.length % 4)) % 4));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

// The payload only names the account; the signature is not checked.
export function decodeIdToken(token: string): Record<string, unknown> {
  const payload = token.split('.')[1];
  if (!payload) throw new Error('Invalid ID token format');
  const value: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(base64UrlBytes(payload)));
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error('Invalid ID token payload: not an object');
  return value as Record<string, unknown>;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export async function fetchOAuthUserInfo(provider: OAuthProvider, tokens: TokenExchangeResult): Promise<OAuthUserInfo> {
  if (provider.id === 'microsoft') {
    if (!tokens.id_token) return { email: '', name: '' };
    const claims = decodeIdToken(tokens.id_token);
    return { email: text(claims.email) || text(claims.preferred_username), name: text(claims.name) };
  }
  if (!provider.userInfoUrl) throw new Error(`Provider ${provider.id} has no user info endpoint`);
  const answer = await fetch(await providerUrl(provider.userInfoUrl), {
    headers: { Authorization: `Bearer ${tokens.access_token}` },
    signal: AbortSignal.timeout(USER_INFO_TIMEOUT_MS),
  });
  if (!answer.ok) throw new Error(`Failed to fetch user info: ${await answer.text()}`);
  const reply = (await answer.json()) as Record<string, unknown>;
  const info: OAuthUserInfo = {
    email: text(reply.email),
    name: text(reply.name) || (provider.id === 'yahoo' ? text(reply.nickname) : ''),
  };
  if (text(reply.picture)) info.picture = text(reply.picture);
  return info;
}

export async function startOAuthFlow(
  provider: OAuthProvider,
  clientId: string,
  clientSecret?: string | null,
  deps?: LoopbackDeps,
): Promise<OAuthSignIn> {
  const verifier = generateCodeVerifier();
  const challenge = await sha256Base64Url(verifier);
  const state = generateCodeVerifier();
  const result = await loopbackSignIn(await authorizationUrl(provider, clientId, state, challenge), state, deps);
  if (result.state !== state) throw new Error(STATE_MISMATCH);
  const tokens = await exchangeOAuthCode(provider, result.code, clientId, OAUTH_REDIRECT_URI, verifier, clientSecret);
  const userInfo = await fetchOAuthUserInfo(provider, tokens);
  return { tokens, userInfo };
}
