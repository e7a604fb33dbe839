// The OAuth providers of IMAP accounts as the sign-in screens use them. The
// table and the renewal are defined with the engines, which renew tokens too.
export {
  OAUTH_PROVIDERS,
  getOAuthProvider,
  refreshOAuthToken,
  type OAuthProvider,
} from '../providers/imap/oauthProviders';
