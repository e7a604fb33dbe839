// The accounts table. Readers hand out rows with their secrets deciphered;
// writers encipher every secret before it reaches the database.
import { encryptValue, readSecret } from './cipher';
import { dbOf } from './handle';
import type { SqlHandle, SqlValue } from './types';
import { boolToInt } from './utils';

export interface AccountRow {
  id: string;
  email: string;
  display_name: string | null;
  avatar_url: string | null;
  access_token: string | null;
  refresh_token: string | null;
  token_expires_at: number | null;
  history_id: string | null;
  last_sync_at: number | null;
  is_active: number;
  created_at: number;
  updated_at: number;
  provider: string;
  imap_host: string | null;
  imap_port: number | null;
  imap_security: string | null;
  smtp_host: string | null;
  smtp_port: number | null;
  smtp_security: string | null;
  auth_method: string;
  imap_password: string | null;
  oauth_provider: string | null;
  oauth_client_id: string | null;
  oauth_client_secret: string | null;
  imap_username: string | null;
  caldav_url: string | null;
  caldav_username: string | null;
  caldav_password: string | null;
  caldav_principal_url: string | null;
  caldav_home_url: string | null;
  calendar_provider: string | null;
  accept_invalid_certs: number;
}

export interface AccountItem {
  id: string;
  email: string;
  displayName: string | null;
  avatarUrl: string | null;
  isActive: boolean;
  provider: string;
}

export type SecretColumn = 'access_token' | 'refresh_token' | 'imap_password' | 'oauth_client_secret' | 'caldav_password';

// In the order they are deciphered, each with the warning a failure logs.
const SECRET_COLUMNS: readonly (readonly [SecretColumn, string])[] = [
  ['access_token', 'Failed to decrypt access token, using raw value:'],
  ['refresh_token', 'Failed to decrypt refresh token, using raw value:'],
  ['imap_password', 'Failed to decrypt IMAP password, using raw value:'],
  ['oauth_client_secret', 'Failed to decrypt OAuth client secret, using raw value:'],
  ['caldav_password', 'Failed to decrypt CalDAV password, using raw value:'],
];

export const STORED_CREDENTIALS_UNREADABLE = 'stored credentials unreadable, sign in again';

// Which secrets of a row handed out by the readers are still in their stored
// form because they did not decipher (a lost or replaced key file).
const unreadable = new WeakMap<AccountRow, SecretColumn[]>();

export function getUnreadableSecrets(row: AccountRow): readonly SecretColumn[] {
  return unreadable.get(row) ?? [];
}

// The clear value of a secret that is about to be sent to a server. A value
// that did not decipher is ciphertext: sending it as a password or token
// would only fail at the server with a misleading answer, so the caller gets
// the text the account's screens show instead.
export function requireReadableSecret(row: AccountRow, column: SecretColumn): string | null {
  if (getUnreadableSecrets(row).includes(column)) throw new Error(STORED_CREDENTIALS_UNREADABLE);
  return row[column];
}

export async function decryptAccountRow(row: AccountRow): Promise<AccountRow> {
  const out: AccountRow = { ...row };
  const failed: SecretColumn[] = [];
  for (const [column, warning] of SECRET_COLUMNS) {
    out[column] = await readSecret(row[column], (reason) => {
      console.warn(warning, reason);
      failed.push(column);
    });
  }
  if (failed.length > 0) unreadable.set(out, failed);
  return out;
}

export function toAccountItem(row: AccountRow): AccountItem {
  return {
    id: row.id,
    email: row.email,
    displayName: row.display_name,
    avatarUrl: row.avatar_url,
    isActive: row.is_active === 1,
    provider: row.provider,
  };
}

export async function getAllAccounts(on?: SqlHandle): Promise<AccountRow[]> {
  const rows = await (await dbOf(on)).select<AccountRow>('SELECT * FROM accounts ORDER BY created_at ASC', []);
  return Promise.all(rows.map(decryptAccountRow));
}

export async function getAccount(id: string, on?: SqlHandle): Promise<AccountRow | null> {
  const rows = await (await dbOf(on)).select<AccountRow>('SELECT * FROM accounts WHERE id = $1', [id]);
  return rows.length > 0 ? decryptAccountRow(rows[0]) : null;
}

export async function getAccountByEmail(email: string, on?: SqlHandle): Promise<AccountRow | null> {
  const rows = await (await dbOf(on)).select<AccountRow>('SELECT * FROM accounts WHERE email = $1', [email]);
  return rows.length > 0 ? decryptAccountRow(rows[0]) : null;
}

const encipherOrNull = async (value: string | null | undefined): Promise<string | null> =>
  value === null || value === undefined || value === '' ? null : encryptValue(value);

const emptyToNull = (value: string | null | undefined): string | null =>
  value === undefined || value === '' ? null : value;

export interface NewHostedAccount {
  id: string;
  email: string;
  displayName: string | null;
  avatarUrl: string | null;
  accessToken: string;
  refreshToken: string;
  tokenExpiresAt: number;
}

export async function insertAccount(account: NewHostedAccount, on?: SqlHandle): Promise<void> {
  const values: SqlValue[] = [
    account.id,
    account.email,
    account.displayName,
    account.avatarUrl,
    await encryptValue(account.accessToken),
    await encryptValue(account.refreshToken),
    account.tokenExpiresAt,
  ];
  await (await dbOf(on)).execute(
    `INSERT INTO accounts (id, email, display_name, avatar_url, access_token, refresh_token, token_expires_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7)`,
    values,
  );
}

interface ImapServerFields {
  id: string;
  email: string;
  displayName: string | null;
  avatarUrl: string | null;
  imapHost: string;
  imapPort: number;
  imapSecurity: string;
  smtpHost: string;
  smtpPort: number;
  smtpSecurity: string;
  imapUsername?: string | null;
  acceptInvalidCerts: boolean;
}

export interface NewImapAccount extends ImapServerFields {
  authMethod: string;
  password: string;
}

export async function insertImapAccount(account: NewImapAccount, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO accounts (id, email, display_name, avatar_url, access_token, refresh_token, provider,
       imap_host, imap_port, imap_security, smtp_host, smtp_port, smtp_security, auth_method, imap_password,
       imap_username, accept_invalid_certs)
     VALUES ($1, $2, $3, $4, NULL, NULL, 'imap', $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)`,
    [
      account.id,
      account.email,
      account.displayName,
      account.avatarUrl,
      account.imapHost,
      account.imapPort,
      account.imapSecurity,
      account.smtpHost,
      account.smtpPort,
      account.smtpSecurity,
      account.authMethod,
      await encryptValue(account.password),
      emptyToNull(account.imapUsername),
      boolToInt(account.acceptInvalidCerts),
    ],
  );
}

export interface NewOAuthImapAccount extends ImapServerFields {
  accessToken: string;
  refreshToken: string;
  tokenExpiresAt: number;
  oauthProvider: string;
  oauthClientId: string;
  oauthClientSecret?: string | null;
}

export async function insertOAuthImapAccount(account: NewOAuthImapAccount, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO accounts (id, email, display_name, avatar_url, access_token, refresh_token, token_expires_at,
       provider, imap_host, imap_port, imap_security, smtp_host, smtp_port, smtp_security, auth_method,
       imap_password, oauth_provider, oauth_client_id, oauth_client_secret, imap_username, accept_invalid_certs)
     VALUES ($1, $2, $3, $4, $5, $6, $7, 'imap', $8, $9, $10, $11, $12, $13, 'oauth2', NULL, $14, $15, $16, $17, $18)`,
    [
      account.id,
      account.email,
      account.displayName,
      account.avatarUrl,
      await encryptValue(account.accessToken),
      await encryptValue(account.refreshToken),
      account.tokenExpiresAt,
      account.imapHost,
      account.imapPort,
      account.imapSecurity,
      account.smtpHost,
      account.smtpPort,
      account.smtpSecurity,
      account.oauthProvider,
      account.oauthClientId,
      await encipherOrNull(account.oauthClientSecret),
      emptyToNull(account.imapUsername),
      boolToInt(account.acceptInvalidCerts),
    ],
  );
}

export interface NewCalDavAccount {
  id: string;
  email: string;
  displayName: string | null;
  caldavUrl: string;
  caldavUsername: string;
  caldavPassword: string;
  caldavPrincipalUrl?: string | null;
  caldavHomeUrl?: string | null;
}

export async function insertCalDavAccount(account: NewCalDavAccount, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO accounts (id, email, display_name, avatar_url, access_token, refresh_token, provider,
       calendar_provider, caldav_url, caldav_username, caldav_password, caldav_principal_url, caldav_home_url)
     VALUES ($1, $2, $3, NULL, NULL, NULL, 'caldav', 'caldav', $4, $5, $6, $7, $8)`,
    [
      account.id,
      account.email,
      account.displayName,
      account.caldavUrl,
      account.caldavUsername,
      await encryptValue(account.caldavPassword),
      account.caldavPrincipalUrl ?? null,
      account.caldavHomeUrl ?? null,
    ],
  );
}

export async function updateAccountTokens(
  id: string,
  accessToken: string,
  expiresAt: number,
  on?: SqlHandle,
): Promise<void> {
  await (await dbOf(on)).execute(
    'UPDATE accounts SET access_token = $1, token_expires_at = $2, updated_at = unixepoch() WHERE id = $3',
    [await encryptValue(accessToken), expiresAt, id],
  );
}

export async function updateAccountAllTokens(
  id: string,
  accessToken: string,
  refreshToken: string,
  expiresAt: number,
  on?: SqlHandle,
): Promise<void> {
  await (await dbOf(on)).execute(
    `UPDATE accounts SET access_token = $1, refresh_token = $2, token_expires_at = $3, updated_at = unixepoch()
     WHERE id = $4`,
    [await encryptValue(accessToken), await encryptValue(refreshToken), expiresAt, id],
  );
}

export async function updateAccountSyncState(id: string, historyId: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    'UPDATE accounts SET history_id = $1, last_sync_at = unixepoch(), updated_at = unixepoch() WHERE id = $2',
    [historyId, id],
  );
}

export async function clearAccountHistoryId(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE accounts SET history_id = NULL, updated_at = unixepoch() WHERE id = $1', [
    id,
  ]);
}

export interface CalDavSettings {
  caldavUrl: string;
  caldavUsername: string;
  caldavPassword: string;
  caldavPrincipalUrl?: string | null;
  caldavHomeUrl?: string | null;
  calendarProvider: string;
}

export async function updateAccountCalDav(id: string, settings: CalDavSettings, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `UPDATE accounts SET caldav_url = $1, caldav_username = $2, caldav_password = $3, caldav_principal_url = $4,
       caldav_home_url = $5, calendar_provider = $6, updated_at = unixepoch()
     WHERE id = $7`,
    [
      settings.caldavUrl,
      settings.caldavUsername,
      await encryptValue(settings.caldavPassword),
      settings.caldavPrincipalUrl ?? null,
      settings.caldavHomeUrl ?? null,
      settings.calendarProvider,
      id,
    ],
  );
}

export async function deleteAccount(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM accounts WHERE id = $1', [id]);
}

// For the settings page, which loads this module on demand and calls by name.
export const accountsData = {
  getAllAccounts,
  getAccount,
  getAccountByEmail,
  insertAccount,
  insertImapAccount,
  insertOAuthImapAccount,
  insertCalDavAccount,
  updateAccountTokens,
  updateAccountAllTokens,
  updateAccountSyncState,
  clearAccountHistoryId,
  updateAccountCalDav,
  deleteAccount,
} as const;
