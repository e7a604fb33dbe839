import { describe, expect, it } from 'vitest';
import {
  IMAP_WIZARD_DEFAULTS,
  INITIAL_PRESET_STATE,
  applyPresetOnLeave,
  imapTestConfig,
  portFromText,
  smtpTestConfig,
  staleTests,
  stepIsValid,
  withImapSecurity,
  withSignIn,
  withSmtpSecurity,
  type ImapWizardForm,
} from './imapWizardForm';

const form = (over: Partial<ImapWizardForm> = {}): ImapWizardForm => ({ ...IMAP_WIZARD_DEFAULTS, ...over });
const signedIn = { authMode: 'oauth2', oauthAccessToken: 'at', oauthRefreshToken: 'rt' } as const;

describe('the records both tests send', () => {
  it.each<[name: string, over: Partial<ImapWizardForm>, username: string, password: string, method: string]>([
    ['password, login is the address', { email: 'a@x.org', password: 'pw' }, 'a@x.org', 'pw', 'password'],
    ['password, username override', { email: 'a@x.org', imapUsername: 'alice', password: 'pw' }, 'alice', 'pw', 'password'],
    ['oauth, reported address', { ...signedIn, email: 'typed@x.org', oauthEmail: 'real@x.org', password: 'ignored' }, 'real@x.org', 'at', 'oauth2'],
    ['oauth, no reported address', { ...signedIn, email: 'typed@x.org' }, 'typed@x.org', 'at', 'oauth2'],
    ['oauth, override wins', { ...signedIn, email: 't@x.org', oauthEmail: 'r@x.org', imapUsername: 'u' }, 'u', 'at', 'oauth2'],
    ['oauth before sign-in', { authMode: 'oauth2', email: 't@x.org' }, 't@x.org', '', 'oauth2'],
  ])('%s', (_name, over, username, password, method) => {
    const f = form({ imapHost: 'imap.x.org', smtpHost: 'smtp.x.org', smtpSecurity: 'starttls', smtpPort: 587, ...over });
    const imap = imapTestConfig(f);
    const smtp = smtpTestConfig(f);
    expect(imap).toEqual({ host: 'imap.x.org', port: 993, security: 'tls', username, password, auth_method: method, accept_invalid_certs: false });
    // One stored password serves both servers, so the outgoing test signs in
    // with exactly what later sends will use.
    expect(smtp).toEqual({ ...imap, host: 'smtp.x.org', port: 587, security: 'starttls' });
  });
});

describe('which finished tests a change makes stale', () => {
  const base = form({ email: 'a@x.org', password: 'pw', imapHost: 'i', smtpHost: 's' });
  it.each<[name: string, change: Partial<ImapWizardForm>, imap: boolean, smtp: boolean]>([
    ['IMAP host', { imapHost: 'j' }, true, false],
    ['IMAP port', { imapPort: 143 }, true, false],
    ['SMTP security', { smtpSecurity: 'none' }, false, true],
    ['SMTP host', { smtpHost: 't' }, false, true],
    ['password', { password: 'other' }, true, true],
    ['address (the login)', { email: 'b@x.org' }, true, true],
    ['username', { imapUsername: 'alice' }, true, true],
    ['certificates', { acceptInvalidCerts: true }, true, true],
    ['display name', { displayName: 'Alice' }, false, false],
    ['address while a username is set', { email: 'c@x.org' }, true, true],
  ])('%s', (_name, change, imap, smtp) => {
    expect(staleTests(base, { ...base, ...change })).toEqual({ imap, smtp });
  });
  it('an address change does not touch tests that log in with the username', () => {
    const named = { ...base, imapUsername: 'alice' };
    expect(staleTests(named, { ...named, email: 'z@x.org' })).toEqual({ imap: false, smtp: false });
  });
});

describe('step validity', () => {
  it.each<[step: 'basic' | 'imap' | 'smtp' | 'test', over: Partial<ImapWizardForm>, valid: boolean]>([
    ['basic', { email: 'a@x.org', password: 'pw' }, true],
    ['basic', { email: ' a@x.org ', password: '  ' }, false],
    ['basic', { email: 'ax.org', password: 'pw' }, false],
    ['basic', { email: 'a@x.org', authMode: 'oauth2' }, false],
    ['basic', { email: 'a@x.org', authMode: 'oauth2', oauthAccessToken: 'at' }, false],
    ['basic', { email: 'a@x.org', ...signedIn }, true],
    ['imap', { imapHost: ' ' }, false],
    ['imap', { imapHost: 'h', imapPort: 0 }, false],
    ['imap', { imapHost: 'h' }, true],
    ['smtp', { smtpHost: 'h', smtpPort: portFromText('') }, false],
    ['smtp', { smtpHost: 'h', smtpPort: portFromText('x25') }, false],
    ['smtp', { smtpHost: 'h', smtpPort: portFromText('25') }, true],
    ['test', { email: 'a@x.org', password: 'pw', imapHost: 'h', smtpHost: 'h' }, false],
  ])('%s %j', (step, over, valid) => {
    expect(stepIsValid(step, form(over))).toBe(valid);
  });
});

describe('security choices set the standard ports', () => {
  it.each<[security: 'ssl' | 'starttls' | 'none', imap: number, smtp: number]>([
    ['none', 143, 25],
    ['starttls', 143, 587],
    ['ssl', 993, 465],
  ])('%s', (security, imap, smtp) => {
    const f = withSmtpSecurity(withImapSecurity(form({ imapPort: 1, smtpPort: 2 }), security), security);
    expect([f.imapSecurity, f.imapPort, f.smtpSecurity, f.smtpPort]).toEqual([security, imap, security, smtp]);
  });
});

describe('leaving the address field', () => {
  it('fills the guess once, and never over what the user typed', () => {
    const first = applyPresetOnLeave(form({ email: 'me@example.org' }), INITIAL_PRESET_STATE);
    expect(first.form).toMatchObject({ imapHost: 'imap.example.org', imapPort: 993, imapSecurity: 'ssl', smtpHost: 'smtp.example.org', smtpPort: 587, smtpSecurity: 'starttls', authMode: 'password' });
    expect(first.preset).toEqual({ applied: true, authMethods: ['password'], presetOAuthProvider: null });
    const again = applyPresetOnLeave({ ...first.form, email: 'me@gmail.com', imapHost: '', smtpHost: '' }, first.preset);
    expect(again.form.imapHost).toBe('');
  });
  it.each<[address: string, over: Partial<ImapWizardForm>, applied: boolean, mode: string, methods: string[]]>([
    ['me@yahoo.com', {}, true, 'oauth2', ['oauth2', 'password']],
    ['me@outlook.com', {}, true, 'password', ['password', 'oauth2']],
    ['me@proton.me', {}, true, 'password', ['password']],
    ['nobody', {}, false, 'password', ['password']],
    ['me@example.org', { imapHost: 'typed.example.org' }, false, 'password', ['password']],
    ['me@example.org', { smtpHost: 'typed.example.org' }, false, 'password', ['password']],
  ])('%s %j', (email, over, applied, mode, methods) => {
    const before = form({ email, ...over });
    const after = applyPresetOnLeave(before, INITIAL_PRESET_STATE);
    expect(after.preset.applied).toBe(applied);
    expect(after.preset.authMethods).toEqual(methods);
    expect(after.form.authMode).toBe(mode);
    if (!applied) expect(after.form).toEqual(before);
  });
  it('takes the certificate rule of the preset', () => {
    expect(applyPresetOnLeave(form({ email: 'me@proton.me' }), INITIAL_PRESET_STATE).form.acceptInvalidCerts).toBe(true);
    expect(applyPresetOnLeave(form({ email: 'me@gmail.com', acceptInvalidCerts: true }), INITIAL_PRESET_STATE).form.acceptInvalidCerts).toBe(false);
  });
});

describe('a finished sign-in', () => {
  const outcome = { accessToken: 'at', refreshToken: 'rt', expiresAt: 100, email: 'real@x.org', name: 'Real', providerId: 'yahoo' };
  it.each<[name: string, email: string, refresh: string | null, oauthEmail: string | null, address: string, signedIn: boolean]>([
    ['reported address', 'real@x.org', 'rt', 'real@x.org', 'real@x.org', true],
    ['empty address counts as none', '', 'rt', null, 'typed@x.org', true],
    ['blank address counts as none', '  ', 'rt', null, 'typed@x.org', true],
    ['no refresh token leaves it not signed in', 'real@x.org', null, 'real@x.org', 'real@x.org', false],
    ['empty refresh token too', 'real@x.org', '', 'real@x.org', 'real@x.org', false],
  ])('%s', (_n, email, refresh, oauthEmail, address, isIn) => {
    const f = withSignIn(form({ email: 'typed@x.org', authMode: 'oauth2' }), { ...outcome, email, refreshToken: refresh });
    expect(f.oauthEmail).toBe(oauthEmail);
    expect(f.email).toBe(address);
    expect(stepIsValid('basic', f)).toBe(isIn);
    expect(imapTestConfig(f).username).toBe(address);
  });
  it('keeps the typed name when the provider gives none', () => {
    expect(withSignIn(form({ displayName: 'Mine' }), { ...outcome, name: '' }).displayName).toBe('Mine');
    expect(withSignIn(form({ displayName: 'Mine' }), outcome).displayName).toBe('Real');
  });
});
