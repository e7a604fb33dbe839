// The form of the IMAP/SMTP account wizard as data: its fields, the records
// both connection tests send, which step may be left, and what leaving the
// address field fills in. No React, no I/O.
import type { ImapConfig, SmtpConfig } from '../shell/commands';
import {
  imapPortForSecurity,
  lookupProviderSettings,
  smtpPortForSecurity,
  type AuthMethod,
  type MailSecurity,
} from './providerPresets';

export interface ImapWizardForm {
  email: string;
  displayName: string;
  imapUsername: string;
  imapHost: string;
  imapPort: number;
  imapSecurity: MailSecurity;
  smtpHost: string;
  smtpPort: number;
  smtpSecurity: MailSecurity;
  // One password serves both servers: it is what later sends use, so it is
  // also what the outgoing test signs in with.
  password: string;
  acceptInvalidCerts: boolean;
  authMode: AuthMethod;
  oauthProvider: string | null;
  oauthClientId: string;
  oauthClientSecret: string;
  oauthAccessToken: string | null;
  oauthRefreshToken: string | null;
  oauthExpiresAt: number | null;
  oauthEmail: string | null;
}

export const IMAP_WIZARD_DEFAULTS: Readonly<ImapWizardForm> = Object.freeze({
  email: '',
  displayName: '',
  imapUsername: '',
  imapHost: '',
  imapPort: 993,
  imapSecurity: 'ssl',
  smtpHost: '',
  smtpPort: 465,
  smtpSecurity: 'ssl',
  password: '',
  acceptInvalidCerts: false,
  authMode: 'password',
  oauthProvider: null,
  oauthClientId: '',
  oauthClientSecret: '',
  oauthAccessToken: null,
  oauthRefreshToken: null,
  oauthExpiresAt: null,
  oauthEmail: null,
});

export type WizardStep = 'basic' | 'imap' | 'smtp' | 'test';

export const WIZARD_STEPS: readonly { id: WizardStep; label: string }[] = Object.freeze([
  { id: 'basic', label: 'Account' },
  { id: 'imap', label: 'Incoming' },
  { id: 'smtp', label: 'Outgoing' },
  { id: 'test', label: 'Verify' },
]);

export type TestState = 'idle' | 'testing' | 'success' | 'error';
export interface TestRow {
  state: TestState;
  message?: string;
}
export const IDLE_ROW: TestRow = Object.freeze({ state: 'idle' });

export const isOAuthMode = (form: ImapWizardForm): boolean => form.authMode === 'oauth2';
export const isSignedIn = (form: ImapWizardForm): boolean => !!form.oauthAccessToken && !!form.oauthRefreshToken;

export function toCommandSecurity(security: MailSecurity): ImapConfig['security'] {
  return security === 'ssl' ? 'tls' : security;
}

// The login name of both servers.
export function loginName(form: ImapWizardForm): string {
  if (form.imapUsername !== '') return form.imapUsername;
  if (isOAuthMode(form)) return form.oauthEmail ?? form.email;
  return form.email;
}

function secret(form: ImapWizardForm): string {
  return isOAuthMode(form) ? (form.oauthAccessToken ?? '') : form.password;
}

export function imapTestConfig(form: ImapWizardForm): ImapConfig {
  return {
    host: form.imapHost,
    port: form.imapPort,
    security: toCommandSecurity(form.imapSecurity),
    username: loginName(form),
    password: secret(form),
    auth_method: isOAuthMode(form) ? 'oauth2' : 'password',
    accept_invalid_certs: form.acceptInvalidCerts,
  };
}

export function smtpTestConfig(form: ImapWizardForm): SmtpConfig {
  return { ...imapTestConfig(form), host: form.smtpHost, port: form.smtpPort, security: toCommandSecurity(form.smtpSecurity) };
}

// Whether a change of the form makes a finished test stale: the test
// proved other settings than the ones that would be stored.
export function staleTests(before: ImapWizardForm, after: ImapWizardForm): { imap: boolean; smtp: boolean } {
  const a = imapTestConfig(before);
  const b = imapTestConfig(after);
  const c = smtpTestConfig(before);
  const d = smtpTestConfig(after);
  const same = (x: ImapConfig | SmtpConfig, y: ImapConfig | SmtpConfig) => JSON.stringify(x) === JSON.stringify(y);
  return { imap: !same(a, b), smtp: !same(c, d) };
}

export function stepIsValid(step: WizardStep, form: ImapWizardForm): boolean {
  switch (step) {
    case 'basic':
      return form.email.trim().includes('@') && (isOAuthMode(form) ? isSignedIn(form) : form.password.trim() !== '');
    case 'imap':
      return form.imapHost.trim() !== '' && form.imapPort > 0;
    case 'smtp':
      return form.smtpHost.trim() !== '' && form.smtpPort > 0;
    case 'test':
      return false;
  }
}

// A port field's text; anything that is not a number counts as 0.
export function portFromText(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function withImapSecurity(form: ImapWizardForm, security: MailSecurity): ImapWizardForm {
  return { ...form, imapSecurity: security, imapPort: imapPortForSecurity(security) ?? form.imapPort };
}

export function withSmtpSecurity(form: ImapWizardForm, security: MailSecurity): ImapWizardForm {
  return { ...form, smtpSecurity: security, smtpPort: smtpPortForSecurity(security) ?? form.smtpPort };
}

export interface PresetState {
  applied: boolean;
  authMethods: AuthMethod[];
  presetOAuthProvider: string | null;
}

export const INITIAL_PRESET_STATE: PresetState = Object.freeze({
  applied: false,
  authMethods: ['password'],
  presetOAuthProvider: null,
}) as PresetState;

// Leaving the address field: fills the servers once, and only into a form
// whose hosts are both still empty, so nothing the user typed is replaced.
export function applyPresetOnLeave(form: ImapWizardForm, preset: PresetState): { form: ImapWizardForm; preset: PresetState } {
  if (preset.applied) return { form, preset };
  const found = lookupProviderSettings(form.email);
  if (!found || form.imapHost !== '' || form.smtpHost !== '') return { form, preset };
  return {
    form: {
      ...form,
      ...found.settings,
      acceptInvalidCerts: found.acceptInvalidCerts ?? false,
      authMode: found.authMethods[0] === 'oauth2' ? 'oauth2' : form.authMode,
      oauthProvider: found.oauthProviderId ?? null,
    },
    preset: { applied: true, authMethods: [...found.authMethods], presetOAuthProvider: found.oauthProviderId ?? null },
  };
}

// What a finished OAuth sign-in puts into the form. An empty address from
// the provider counts as none: the typed one stays and is the login.
export interface SignInOutcome {
  accessToken: string;
  refreshToken: string | null;
  expiresAt: number;
  email: string;
  name: string;
  providerId: string;
}

export function withSignIn(form: ImapWizardForm, outcome: SignInOutcome): ImapWizardForm {
  const email = outcome.email.trim();
  return {
    ...form,
    oauthAccessToken: outcome.accessToken,
    oauthRefreshToken: outcome.refreshToken || null,
    oauthExpiresAt: outcome.expiresAt,
    oauthEmail: email === '' ? null : email,
    email: email === '' ? form.email : email,
    displayName: outcome.name !== '' ? outcome.name : form.displayName,
    oauthProvider: outcome.providerId,
  };
}

export const oauthLabel = (providerId: string | null): string =>
  providerId === 'microsoft' ? 'Microsoft' : providerId === 'yahoo' ? 'Yahoo' : 'Provider';
