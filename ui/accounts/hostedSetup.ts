// Adding a hosted-mail account through the user's own Google OAuth client.
import { getClientId, getClientSecret } from '../providers/hosted/gmailClient';
import { insertAccount } from '../store/accounts';
import { NO_REFRESH_TOKEN, listNewAccount, newAccountId } from './accountSetup';
import { gmailSignIn, nowSeconds } from './gmailOAuth';

// `authenticating` runs once the client id was found, before the browser
// opens. A sign-in without a refresh token is refused: the account would
// break at its first renewal.
export async function addHostedAccount(authenticating: () => void): Promise<void> {
  const clientId = await getClientId();
  const secret = await getClientSecret();
  authenticating();
  const { tokens, userInfo } = await gmailSignIn(clientId, secret);
  if (!tokens.refresh_token) throw new Error(NO_REFRESH_TOKEN);
  const email = typeof userInfo.email === 'string' ? userInfo.email.trim() : '';
  if (email === '') throw new Error('Failed to fetch user info');
  const id = newAccountId();
  const displayName = typeof userInfo.name === 'string' ? userInfo.name : null;
  const avatarUrl = typeof userInfo.picture === 'string' ? userInfo.picture : null;
  await insertAccount({
    id,
    email,
    displayName,
    avatarUrl,
    accessToken: tokens.access_token,
    refreshToken: tokens.refresh_token,
    tokenExpiresAt: nowSeconds() + Math.floor(Number(tokens.expires_in) || 0),
  });
  listNewAccount({ id, email, displayName, avatarUrl, provider: 'gmail_api' });
}
