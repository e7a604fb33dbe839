// What the account dialogs do besides drawing: the connection tests through
// the native commands, and storing a new account and listing it.
import { evictCalendarProvider } from '../calendar/registry';
import { classifyError, friendlyConnectionError } from '../providers/errorClasses';
import { PERMISSIONS_PAGE } from '../providers/hosted/gmailClient';
import { imapTestConnection, smtpTestConnection, type ImapConfig, type SmtpConfig } from '../shell/commands';
import { useAccountStore } from '../store/accountStore';
import {
  getAccountByEmail,
  insertCalDavAccount,
  insertImapAccount,
  insertOAuthImapAccount,
  updateAccountCalDav,
  type AccountItem,
} from '../store/accounts';
import { isOAuthMode, type ImapWizardForm, type TestRow } from './imapWizardForm';

// Native failures arrive as plain texts, our own as errors.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

// A refused sign-in in the server's or library's words ("Login failed: no
// response: code: None, …") is shown as the sentence the status line uses;
// the words themselves go to the log. Other failures (a certificate, a
// refused port) keep their own detail.
export function connectionFailureText(raw: string): string {
  if (classifyError(raw).type !== 'auth') return raw;
  console.warn('Connection test failed:', raw);
  return friendlyConnectionError(raw);
}

export async function testImap(config: ImapConfig): Promise<TestRow> {
  try {
    return { state: 'success', message: await imapTestConnection(config) };
  } catch (error) {
    return { state: 'error', message: connectionFailureText(errorText(error)) };
  }
}

// Sending always signs in: a server that offers no sign-in this program can
// use is told as such, not by the client library's words.
export const SMTP_NO_SIGN_IN =
  'This SMTP server offers no sign-in that can be used. Sending needs a server that accepts your user name and password (PLAIN or LOGIN) or OAuth (XOAUTH2); servers without authentication are not supported.';
const NO_MECHANISM = 'No compatible authentication mechanism was found';

export function smtpFailureText(raw: string): string {
  if (!raw.includes(NO_MECHANISM)) return raw;
  console.warn('SMTP test failed:', raw);
  return SMTP_NO_SIGN_IN;
}

export async function testSmtp(config: SmtpConfig): Promise<TestRow> {
  try {
    const answer = await smtpTestConnection(config);
    return { state: answer.success ? 'success' : 'error', message: answer.message };
  } catch (error) {
    return { state: 'error', message: smtpFailureText(errorText(error)) };
  }
}

export const newAccountId = (): string => crypto.randomUUID();

const trimmedOrNull = (value: string): string | null => (value.trim() === '' ? null : value.trim());

// Stores the wizard's account and appends it to the account list. Rejects
// with the store's error; then nothing was appended.
export async function storeImapWizardAccount(form: ImapWizardForm, id: string = newAccountId()): Promise<AccountItem> {
  const email = (isOAuthMode(form) ? form.oauthEmail : null) ?? form.email.trim();
  const displayName = trimmedOrNull(form.displayName);
  const server = {
    id,
    email,
    displayName,
    avatarUrl: null,
    imapHost: form.imapHost.trim(),
    imapPort: form.imapPort,
    imapSecurity: form.imapSecurity,
    smtpHost: form.smtpHost.trim(),
    smtpPort: form.smtpPort,
    smtpSecurity: form.smtpSecurity,
    imapUsername: trimmedOrNull(form.imapUsername),
    acceptInvalidCerts: form.acceptInvalidCerts,
  };
  if (isOAuthMode(form)) {
    await insertOAuthImapAccount({
      ...server,
      accessToken: form.oauthAccessToken ?? '',
      refreshToken: form.oauthRefreshToken ?? '',
      tokenExpiresAt: form.oauthExpiresAt ?? 0,
      oauthProvider: form.oauthProvider ?? '',
      oauthClientId: form.oauthClientId.trim(),
      oauthClientSecret: trimmedOrNull(form.oauthClientSecret),
    });
  } else {
    await insertImapAccount({ ...server, authMethod: 'password', password: form.password });
  }
  return listNewAccount({ id, email, displayName, avatarUrl: null, provider: 'imap' });
}

// The frame's reload after the add replaces this entry with the stored row.
export function listNewAccount(account: Omit<AccountItem, 'isActive'>): AccountItem {
  const item: AccountItem = { ...account, isActive: true };
  useAccountStore.getState().addAccount(item);
  return item;
}

// The re-authorisation's own words: the user's way out is the same.
export const NO_REFRESH_TOKEN = `Google did not return a refresh token. Please revoke app access at ${PERMISSIONS_PAGE} and try again.`;

export interface CalDavAccountValues {
  email: string;
  displayName: string | null;
  serverUrl: string;
  username: string;
  password: string;
}

// An address can be only one account: when it already has one (its mail),
// the calendars join that account, as Settings → Accounts adds them.
export async function storeCalDavAccount(values: CalDavAccountValues, id: string = newAccountId()): Promise<AccountItem> {
  const existing = await getAccountByEmail(values.email);
  if (existing) {
    await updateAccountCalDav(existing.id, {
      caldavUrl: values.serverUrl,
      caldavUsername: values.username,
      caldavPassword: values.password,
      calendarProvider: 'caldav',
    });
    evictCalendarProvider(existing.id);
    const listed = useAccountStore.getState().accounts.find((a) => a.id === existing.id);
    return listed ?? { id: existing.id, email: existing.email, displayName: existing.display_name, avatarUrl: existing.avatar_url, provider: existing.provider, isActive: existing.is_active === 1 };
  }
  await insertCalDavAccount({
    id,
    email: values.email,
    displayName: values.displayName,
    caldavUrl: values.serverUrl,
    caldavUsername: values.username,
    caldavPassword: values.password,
  });
  return listNewAccount({ id, email: values.email, displayName: values.displayName, avatarUrl: null, provider: 'caldav' });
}
