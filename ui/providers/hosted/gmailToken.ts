// Renewal of a hosted-mail access token with the refresh-token grant, posted
// from the page. It lives with the engines, which renew tokens themselves;
// the sign-in module of the accounts screens re-exports it.
export const GOOGLE_TOKEN_ENDPOINT = 'https://oauth2.googleapis.com/token';

export interface GmailTokenReply {
  access_token?: string;
  expires_in?: number;
  refresh_token?: string;
  [key: string]: unknown;
}

export type FetchFunction = (url: string, init: RequestInit) => Promise<Response>;

// Resolves to the token endpoint's JSON reply as it came; a refusal fails
// with "Token refresh failed: {body}". No scope is sent, and the client
// secret only when there is one.
export async function refreshGmailToken(
  refreshToken: string,
  clientId: string,
  clientSecret?: string | null,
  endpoint: string = GOOGLE_TOKEN_ENDPOINT,
  fetchFn: FetchFunction = (url, init) => fetch(url, init),
): Promise<GmailTokenReply> {
  const form = new URLSearchParams();
  form.set('refresh_token', refreshToken);
  form.set('client_id', clientId);
  form.set('grant_type', 'refresh_token');
  if (clientSecret) form.set('client_secret', clientSecret);
  const response = await fetchFn(endpoint, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: form.toString(),
  });
  const body = await response.text();
  if (!response.ok) throw new Error(`Token refresh failed: ${body}`);
  return JSON.parse(body) as GmailTokenReply;
}
