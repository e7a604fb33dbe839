// The secret an IMAP or SMTP connection of an account sends: the password of
// a password account, or the OAuth access token, renewed shortly before it
// runs out.
import type { TokenExchangeResult } from '../../shell/commands';
import {
  getAccount,
  requireReadableSecret,
  updateAccountAllTokens,
  updateAccountTokens,
  type AccountRow,
} from '../../store/accounts';
import { nowMs, nowSeconds } from '../clock';
import { normalizeAuthMethod } from './imapCommands';
import { getOAuthProvider, refreshOAuthToken } from './oauthProviders';

export const TOKEN_REFRESH_MARGIN_MS = 300_000;

interface Renewed {
  accessToken: string;
  expiresAt: number;
  refreshToken: string;
}

// One renewal per account at a time: callers that ask while it runs share
// its answer, so a burst of connections costs one token request and a
// provider that rotates refresh tokens is never sent one it already replaced.
const renewals = new Map<string, Promise<Renewed>>();

const needsRenewal = (expiresAt: number | null): boolean =>
  (expiresAt ?? 0) * 1000 - nowMs() <= TOKEN_REFRESH_MARGIN_MS;

// May update `account` in place with the renewed token, its expiry and a
// rotated refresh token. Our own failures are errors; a refused renewal
// rejects with the native command's text, and then nothing is stored.
// A renewal reads and writes the account through the page's handle, so this
// is called before a transaction, never inside one.
export async function getImapCredential(account: AccountRow): Promise<string> {
  if (normalizeAuthMethod(account.auth_method) !== 'oauth2') {
    // Only the password: a token left on a password account's row belongs to
    // no server this account talks to.
    return requireReadableSecret(account, 'imap_password') ?? '';
  }
  const accessToken = requireReadableSecret(account, 'access_token');
  if (!account.oauth_provider) {
    return accessToken ?? requireReadableSecret(account, 'imap_password') ?? '';
  }
  if (!accessToken) throw new Error(`OAuth account ${account.email} has no access token`);
  const refreshToken = requireReadableSecret(account, 'refresh_token');
  if (!refreshToken) throw new Error(`OAuth account ${account.email} has no refresh token`);
  if (!needsRenewal(account.token_expires_at)) return accessToken;

  const provider = getOAuthProvider(account.oauth_provider);
  if (!provider) throw new Error(`Unknown OAuth provider: ${account.oauth_provider}`);
  if (!account.oauth_client_id) throw new Error(`OAuth account ${account.email} has no client ID`);
  const clientSecret = requireReadableSecret(account, 'oauth_client_secret');

  let renewal = renewals.get(account.id);
  if (!renewal) {
    renewal = renew(account, refreshToken, (token) =>
      refreshOAuthToken(provider, token, account.oauth_client_id!, clientSecret),
    );
    renewals.set(account.id, renewal);
    const forget = () => {
      if (renewals.get(account.id) === renewal) renewals.delete(account.id);
    };
    renewal.then(forget, forget);
  }
  const renewed = await renewal;
  account.access_token = renewed.accessToken;
  account.token_expires_at = renewed.expiresAt;
  account.refresh_token = renewed.refreshToken;
  return renewed.accessToken;
}

async function renew(
  account: AccountRow,
  refreshToken: string,
  grant: (refreshToken: string) => Promise<TokenExchangeResult>,
): Promise<Renewed> {
  // The row may be newer than the caller's copy: another window, or a caller
  // holding an older record, may have renewed meanwhile. Its token is used
  // when it still has time left, and its refresh token is the one to send.
  const stored = await getAccount(account.id);
  let current = refreshToken;
  if (stored) {
    const storedRefresh = requireReadableSecret(stored, 'refresh_token');
    const storedAccess = requireReadableSecret(stored, 'access_token');
    if (storedAccess && storedRefresh && !needsRenewal(stored.token_expires_at)) {
      return { accessToken: storedAccess, expiresAt: stored.token_expires_at!, refreshToken: storedRefresh };
    }
    if (storedRefresh) current = storedRefresh;
  }

  const reply = await grant(current);
  if (!reply.access_token) throw new Error('Token refresh failed: the reply holds no access token');
  const expiresAt = nowSeconds() + reply.expires_in;
  // A provider that rotates refresh tokens invalidates the one just sent, so
  // a new one is kept with the new access token.
  if (reply.refresh_token && reply.refresh_token !== current) {
    await updateAccountAllTokens(account.id, reply.access_token, reply.refresh_token, expiresAt);
    return { accessToken: reply.access_token, expiresAt, refreshToken: reply.refresh_token };
  }
  await updateAccountTokens(account.id, reply.access_token, expiresAt);
  return { accessToken: reply.access_token, expiresAt, refreshToken: current };
}
