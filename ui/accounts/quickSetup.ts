// App-password quick set-up of Gmail, Yahoo and Outlook mailboxes, and the
// storing of the user's own Google OAuth client: the data and the steps,
// without React.
import type { ImapConfig, SmtpConfig } from '../shell/commands';
import { openUrl } from '../shell/opener';
import { insertImapAccount } from '../store/accounts';
import { setSecureSetting, setSetting } from '../store/settings';
import { errorText, listNewAccount, newAccountId, testImap, testSmtp } from './accountSetup';

export type QuickProvider = 'gmail' | 'yahoo' | 'outlook';
export type QuickSecurity = 'ssl' | 'starttls';

export interface QuickSetupPreset {
  name: string;
  badge: string;
  badgeColor: string;
  defaultEmailPlaceholder: string;
  defaultImapHost: string;
  defaultImapPort: number;
  defaultImapSecurity: QuickSecurity;
  defaultSmtpHost: string;
  defaultSmtpPort: number;
  defaultSmtpSecurity: QuickSecurity;
  passwordLabel: string;
  passwordHelp: string;
  helpUrl: string;
  helpLinkText: string;
  instructions: readonly string[];
}

export const QUICK_SETUP_PRESETS: Readonly<Record<QuickProvider, QuickSetupPreset>> = Object.freeze({
  gmail: {
    name: 'Gmail / Google Workspace',
    badge: 'Gmail',
    badgeColor: 'bg-red-100 text-red-700 dark:bg-red-950/50 dark:text-red-300',
    defaultEmailPlaceholder: 'you@gmail.com',
    defaultImapHost: 'imap.gmail.com',
    defaultImapPort: 993,
    defaultImapSecurity: 'ssl',
    defaultSmtpHost: 'smtp.gmail.com',
    defaultSmtpPort: 465,
    defaultSmtpSecurity: 'ssl',
    passwordLabel: 'Google App Password (16 characters)',
    passwordHelp: 'Generate a 16-character App Password from Google Account Security',
    helpUrl: 'https://myaccount.google.com/apppasswords',
    helpLinkText: 'Open Google App Passwords ↗',
    instructions: [
      'Ensure 2-Step Verification is turned ON in your Google Account.',
      "Open Google's App Passwords page (click the button below).",
      "Type 'Orvalix' as app name and click Generate.",
      'Copy the 16-character password and paste it here.',
    ],
  },
  yahoo: {
    name: 'Yahoo Mail',
    badge: 'Yahoo',
    badgeColor: 'bg-purple-100 text-purple-700 dark:bg-purple-950/50 dark:text-purple-300',
    defaultEmailPlaceholder: 'you@yahoo.com',
    defaultImapHost: 'imap.mail.yahoo.com',
    defaultImapPort: 993,
    defaultImapSecurity: 'ssl',
    defaultSmtpHost: 'smtp.mail.yahoo.com',
    defaultSmtpPort: 465,
    defaultSmtpSecurity: 'ssl',
    passwordLabel: 'Yahoo App Password',
    passwordHelp: 'Yahoo requires an App Password for third-party email apps',
    helpUrl: 'https://login.yahoo.com/account/security',
    helpLinkText: 'Open Yahoo Account Security ↗',
    instructions: [
      'Sign in to Yahoo Account Security (click the button below).',
      "Scroll down to 'Generate and manage app passwords'.",
      "Generate an App Password for 'Orvalix'.",
      'Copy and paste that password into the field below.',
    ],
  },
  outlook: {
    name: 'Microsoft Outlook / Hotmail',
    badge: 'Outlook',
    badgeColor: 'bg-blue-100 text-blue-700 dark:bg-blue-950/50 dark:text-blue-300',
    defaultEmailPlaceholder: 'you@outlook.com or you@hotmail.com',
    defaultImapHost: 'outlook.office365.com',
    defaultImapPort: 993,
    defaultImapSecurity: 'ssl',
    defaultSmtpHost: 'smtp.office365.com',
    defaultSmtpPort: 587,
    defaultSmtpSecurity: 'starttls',
    passwordLabel: 'Account Password / App Password',
    passwordHelp: 'Use your Microsoft password or App Password if 2FA is active',
    helpUrl: 'https://account.live.com/proofs/manage/additional',
    helpLinkText: 'Open Microsoft Security Settings ↗',
    instructions: [
      'Enter your Outlook, Hotmail, or Live email address.',
      'Enter your password. If you have 2-Step Verification turned ON, generate an App Password from Microsoft Security.',
      'Click Connect to verify and start syncing your emails.',
    ],
  },
});

const LOGIN_TEXTS: Readonly<Record<QuickProvider, string>> = {
  gmail:
    'Gmail login failed. Please ensure: 1) You generated a 16-character App Password from Google Account Security (your regular Google password will NOT work). 2) 2-Step Verification is enabled in your Google account.',
  yahoo: 'Yahoo login failed. Please ensure you generated an App Password from Yahoo Account Security.',
  outlook: 'Login failed. Please verify your email address and password. If 2FA is enabled, use an App Password.',
};

// Only a refused credential is helped by an app password; any other failure
// (a missing mechanism, a time-out, a refused connection) shows as itself.
const CREDENTIAL_FAILURE = /invalid credentials|login failed|authentication failed|authenticationfailed|badcredentials|\b535\b/;

export function quickSetupFailureText(provider: QuickProvider, failure: string): string {
  return CREDENTIAL_FAILURE.test(failure.toLowerCase()) ? LOGIN_TEXTS[provider] : failure;
}

// An app password pasted in groups of four becomes one word.
export const compactPassword = (text: string): string => text.replace(/\s+/g, '');

export function quickDisplayName(name: string, address: string): string {
  return name.trim() || address.split('@')[0] || 'User';
}

export interface QuickSetupValues {
  email: string;
  name: string;
  password: string;
  imapHost: string;
  imapPort: number;
  imapSecurity: QuickSecurity;
  smtpHost: string;
  smtpPort: number;
  smtpSecurity: QuickSecurity;
}

export function quickSetupValidation(values: Pick<QuickSetupValues, 'email' | 'password'>): string | null {
  const email = values.email.trim();
  if (email === '' || !email.includes('@')) return 'Please enter a valid email address.';
  if (compactPassword(values.password) === '') return 'Please enter your password / App Password.';
  return null;
}

const commandSecurity = (s: QuickSecurity): ImapConfig['security'] => (s === 'ssl' ? 'tls' : s);

export function quickConfigs(values: QuickSetupValues): { imap: ImapConfig; smtp: SmtpConfig } {
  const email = values.email.trim();
  const password = compactPassword(values.password);
  const common = { username: email, password, auth_method: 'password' as const, accept_invalid_certs: false };
  return {
    imap: { host: values.imapHost.trim(), port: Number(values.imapPort), security: commandSecurity(values.imapSecurity), ...common },
    smtp: { host: values.smtpHost.trim(), port: Number(values.smtpPort), security: commandSecurity(values.smtpSecurity), ...common },
  };
}

export type QuickProgress = (stage: 'imap' | 'smtp' | 'saving') => void;

// Tests the incoming, then the outgoing server, stores the account and lists
// it. Rejects with the failure's own text; nothing is stored unless both
// tests passed.
export async function connectQuickSetup(values: QuickSetupValues, progress: QuickProgress): Promise<void> {
  const { imap, smtp } = quickConfigs(values);
  progress('imap');
  const imapRow = await testImap(imap);
  if (imapRow.state !== 'success') throw new Error(imapRow.message ?? 'Connection failed');
  progress('smtp');
  const smtpRow = await testSmtp(smtp);
  if (smtpRow.state !== 'success') throw new Error(smtpRow.message ?? 'Connection failed');
  progress('saving');
  const id = newAccountId();
  const email = values.email.trim();
  const displayName = quickDisplayName(values.name, email);
  await insertImapAccount({
    id,
    email,
    displayName,
    avatarUrl: null,
    imapHost: imap.host,
    imapPort: imap.port,
    imapSecurity: values.imapSecurity,
    smtpHost: smtp.host,
    smtpPort: smtp.port,
    smtpSecurity: values.smtpSecurity,
    authMethod: 'password',
    password: imap.password,
    imapUsername: email,
    acceptInvalidCerts: false,
  });
  listNewAccount({ id, email, displayName, avatarUrl: null, provider: 'imap' });
}

export { errorText };

// The client id in plain text, the secret enciphered.
export async function saveGoogleApiCredentials(clientId: string, clientSecret: string): Promise<void> {
  await setSetting('google_client_id', clientId);
  await setSecureSetting('google_client_secret', clientSecret);
}

// The provider's app-password page in the system browser.
export const openHelpPage = (url: string): Promise<void> => openUrl(url);
