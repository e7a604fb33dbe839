// The connection records every native IMAP and SMTP command takes, built from
// a stored account, and the commands themselves. The wrappers are the typed
// bindings of the command table, passed on as they are: one definition of
// each command's name and argument object.
import type { ImapConfig, SmtpConfig } from '../../shell/commands';
import { requireReadableSecret, type AccountRow } from '../../store/accounts';

export {
  imapAppendMessage,
  imapDeleteMessages,
  imapDeltaCheck,
  imapFetchAttachment,
  imapFetchMessageBody,
  imapFetchMessages,
  imapFetchNewUids,
  imapFetchRawMessage,
  imapGetFolderStatus,
  imapListFolders,
  imapMoveMessages,
  imapSearchFolder,
  imapSetFlags,
  imapTestConnection,
  smtpSendEmail,
  smtpTestConnection,
} from '../../shell/commands';
export type {
  AppendUid,
  DeltaCheckRequest,
  DeltaCheckResult,
  DeltaChanges,
  UidRun,
  ImapAttachment,
  ImapConfig,
  ImapFetchResult,
  ImapFolder,
  ImapFolderSearchResult,
  ImapFolderStatus,
  ImapMessage,
  SmtpConfig,
  SmtpSendResult,
} from '../../shell/commands';

export type Security = ImapConfig['security'];
export type AuthMethod = ImapConfig['auth_method'];

export const DEFAULT_IMAP_PORT = 993;
export const DEFAULT_SMTP_PORT = 587;

// Anything unknown means implicit TLS: a typo never turns into a plain
// connection.
export function normalizeSecurity(value: string | null | undefined): Security {
  switch ((value ?? '').toLowerCase()) {
    case 'starttls':
      return 'starttls';
    case 'none':
      return 'none';
    default:
      return 'tls';
  }
}

// Exactly "oauth2"; the column's default "oauth" belongs to hosted-mail rows.
export function normalizeAuthMethod(value: string | null | undefined): AuthMethod {
  return value === 'oauth2' ? 'oauth2' : 'password';
}

// One credential serves both servers. An OAuth account sends the token it was
// given; without one it falls back to the stored password like a password
// account, which for an OAuth row is empty: getImapCredential supplies the
// token. A stored password that did not decipher is refused here, before any
// connection is made.
function record(
  account: AccountRow,
  host: string,
  port: number,
  security: string | null,
  accessToken: string | null | undefined,
): ImapConfig {
  const authMethod = normalizeAuthMethod(account.auth_method);
  const password =
    authMethod === 'oauth2' && accessToken
      ? accessToken
      : (requireReadableSecret(account, 'imap_password') ?? '');
  return {
    host,
    port,
    security: normalizeSecurity(security),
    username: account.imap_username ? account.imap_username : account.email,
    password,
    auth_method: authMethod,
    accept_invalid_certs: Boolean(account.accept_invalid_certs),
  };
}

export function buildImapConfig(account: AccountRow, accessToken?: string | null): ImapConfig {
  if (!account.imap_host) throw new Error(`Account ${account.id} has no IMAP host configured`);
  return record(account, account.imap_host, account.imap_port ?? DEFAULT_IMAP_PORT, account.imap_security, accessToken);
}

export function buildSmtpConfig(account: AccountRow, accessToken?: string | null): SmtpConfig {
  if (!account.smtp_host) throw new Error(`Account ${account.id} has no SMTP host configured`);
  return record(account, account.smtp_host, account.smtp_port ?? DEFAULT_SMTP_PORT, account.smtp_security, accessToken);
}
