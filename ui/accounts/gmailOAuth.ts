// Hosted-mail (Google) sign-in with the user's own OAuth client: PKCE in the
// system browser, the loopback listener, then the code exchange and the
// profile requested from the page. Token renewal is defined with the
// engines, which renew tokens too; the time in whole seconds is the
// engines' clock, so expiry times agree everywhere.
import { setGmailSignIn, type SignInResult } from '../providers/hosted/gmailClient';
import { GOOGLE_TOKEN_ENDPOINT } from '../providers/hosted/gmailToken';
import { OAUTH_REDIRECT_PORT, OAUTH_REDIRECT_URI, loopbackSignIn, providerUrl, type LoopbackDeps } from './loopbackSignIn';
import { base64UrlEncode, formQuery, generateCodeVerifier, sha256Base64Url } from './pkce';

export { GOOGLE_TOKEN_ENDPOINT, refreshGmailToken, type GmailTokenReply } from '../providers/hosted/gmailToken';
export { nowSeconds } from '../providers/clock';
export { OAUTH_REDIRECT_PORT, OAUTH_REDIRECT_URI, base64UrlEncode, generateCodeVerifier, sha256Base64Url };

export const GOOGLE_AUTH_ENDPOINT = 'https://accounts.google.com/o/oauth2/v2/auth';
export const GOOGLE_USERINFO_ENDPOINT = 'https://www.googleapis.com/oauth2/v2/userinfo';
const SCOPE_BASE = 'https://www.googleapis.com';

export const GMAIL_SCOPES = [
  '/auth/gmail.readonly',
  '/auth/gmail.modify',
  '/auth/gmail.send',
  '/auth/gmail.labels',
  '/auth/userinfo.email',
  '/auth/userinfo.profile',
  '/auth/calendar.readonly',
  '/auth/calendar.events',
]
  .map((path) => SCOPE_BASE + path)
  .join(' ');

export const CLIENT_SECRET_MISSING = 'Client Secret is not configured. Go to Settings → Google API to add it.';
export const STATE_MISMATCH = 'OAuth state mismatch — possible CSRF attack. Please try again.';

// The page's token and profile requests get a limit of their own, so a
// silent host fails the sign-in instead of holding it.
const REQUEST_TIMEOUT_MS = 30_000;

export interface GmailTokens {
  access_token: string;
  refresh_token?: string;
  expires_in: number;
  [key: string]: unknown;
}

export interface GoogleUserInfo {
  email?: string;
  name?: string;
  picture?: string;
  [key: string]: unknown;
}

export async function exchangeGmailCode(
  code: string,
  clientId: string,
  redirectUri: string,
  codeVerifier: string,
  clientSecret?: string | null,
): Promise<GmailTokens> {
  const form = new URLSearchParams();
  form.set('code', code);
  form.set('client_id', clientId);
  form.set('redirect_uri', redirectUri);
  form.set('grant_type', 'authorization_code');
  form.set('code_verifier', codeVerifier);
  if (clientSecret) form.set('client_secret', clientSecret);
  const answer = await fetch(await providerUrl(GOOGLE_TOKEN_ENDPOINT), {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: form.toString(),
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  const body = await answer.text();
  if (!answer.ok) throw new Error(`Token exchange failed: ${body}`);
  return JSON.parse(body) as GmailTokens;
}

export async function fetchGoogleUserInfo(accessToken: string): Promise<GoogleUserInfo> {
  const answer = await fetch(await providerUrl(GOOGLE_USERINFO_ENDPOINT), {
    headers: { Authorization: `Bearer ${accessToken}` },
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  if (!answer.ok) throw new Error('Failed to fetch user info');
  return (await answer.json()) as GoogleUserInfo;
}

export async function gmailAuthorizationUrl(clientId: string, challenge: string, state: string): Promise<string> {
  return `${await providerUrl(GOOGLE_AUTH_ENDPOINT)}?${formQuery([
    ['client_id', clientId],
    ['redirect_uri', OAUTH_REDIRECT_URI],
    ['response_type', 'code'],
    ['scope', GMAIL_SCOPES],
    ['code_challenge', challenge],
    ['code_challenge_method', 'S256'],
    ['access_type', 'offline'],
    ['prompt', 'consent'],
    ['state', state],
  ])}`;
}

export async function gmailSignIn(
  clientId: string,
  clientSecret: string | null | undefined,
  deps?: LoopbackDeps,
): Promise<{ tokens: GmailTokens; userInfo: GoogleUserInfo }> {
  if (!clientSecret) throw new Error(CLIENT_SECRET_MISSING);
  const verifier = generateCodeVerifier();
  const challenge = await sha256Base64Url(verifier);
  const state = generateCodeVerifier();
  const result = await loopbackSignIn(await gmailAuthorizationUrl(clientId, challenge, state), state, deps);
  if (result.state !== state) throw new Error(STATE_MISMATCH);
  const tokens = await exchangeGmailCode(result.code, clientId, OAUTH_REDIRECT_URI, verifier, clientSecret);
  const userInfo = await fetchGoogleUserInfo(tokens.access_token);
  return { tokens, userInfo };
}

// Re-authorisation of an existing account signs in through the same flow.
setGmailSignIn((clientId, clientSecret) => gmailSignIn(clientId, clientSecret) as Promise<SignInResult>);
