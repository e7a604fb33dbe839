// The app-password quick set-up against the run's Dovecot and the test SMTP
// server, and which failures get the app-password advice.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { isEncryptedValue } from '../store/cipher';
import { getAllAccounts } from '../store/accounts';
import { useAccountStore } from '../store/accountStore';
import { runMigrations } from '../store/index';
import { getSecureSetting, getSetting } from '../store/settings';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { useDovecot } from '../providers/testing/dovecot';
import { useSmtpServer } from '../providers/testing/smtpServer';
import {
  compactPassword,
  connectQuickSetup,
  quickDisplayName,
  quickSetupFailureText,
  quickSetupValidation,
  saveGoogleApiCredentials,
  type QuickProvider,
  type QuickSetupValues,
} from './quickSetup';

// Certificates are checked as in the program; the servers' test CAs are the
// only ones the test host trusts, and the servers are reached as "localhost",
// the name their certificates carry.
const trust = join(mkdtempSync(join(tmpdir(), 'orvalix-quick-ca-')), 'ca.pem');
writeFileSync(trust, '');
process.env.SSL_CERT_FILE = trust;
useStoreHost();
const dovecot = useDovecot();
const smtp = useSmtpServer('starttls');

beforeAll(async () => {
  await runMigrations(quietLog);
  writeFileSync(trust, readFileSync(join(dovecot().dir, 'ca.pem'), 'utf8') + readFileSync(smtp().caFile, 'utf8'));
});
beforeEach(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
  useAccountStore.setState({ accounts: [], activeAccountId: null });
});
afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
  rmSync(dirname(trust), { recursive: true, force: true });
});

function values(user: string, password: string, over: Partial<QuickSetupValues> = {}): QuickSetupValues {
  return {
    email: `${user}@example.org`,
    name: '',
    password,
    imapHost: 'localhost',
    imapPort: dovecot().port('tls'),
    imapSecurity: 'ssl',
    smtpHost: 'localhost',
    smtpPort: smtp().port,
    smtpSecurity: 'starttls',
    ...over,
  };
}

describe('quick set-up against real servers', () => {
  it('stores an app password pasted in groups of four as one word, after IMAP then SMTP passed', async () => {
    const user = dovecot().freshUser('quick');
    const stages: string[] = [];
    // "secret" as a pasted app password would arrive.
    await connectQuickSetup(values(user, ' sec ret\n', { name: '' }), (s) => stages.push(s));
    expect(stages).toEqual(['imap', 'smtp', 'saving']);
    const [row] = await getAllAccounts();
    expect(row).toMatchObject({
      email: `${user}@example.org`,
      display_name: user,
      imap_username: `${user}@example.org`,
      imap_password: 'secret',
      imap_security: 'ssl',
      smtp_security: 'starttls',
      auth_method: 'password',
      accept_invalid_certs: 0,
    });
    const [raw] = await (await getDb()).select<{ imap_password: string }>('SELECT imap_password FROM accounts', []);
    expect(isEncryptedValue(raw.imap_password)).toBe(true);
    expect(useAccountStore.getState().accounts.map((a) => a.id)).toEqual([row.id]);
  }, 60_000);

  it.each<[name: string, over: (u: string) => Partial<QuickSetupValues>, stages: string[], failure: RegExp]>([
    ['a wrong password stops at IMAP', () => ({ password: 'wrong' }), ['imap'], /authentication failed/i],
    // The certificate names "localhost", not the address.
    ['a certificate for another name stops at IMAP', () => ({ imapHost: '127.0.0.1' }), ['imap'], /certificate|verify/i],
    ['an SMTP server spoken to with the wrong security stops at SMTP', () => ({ smtpSecurity: 'ssl' }), ['imap', 'smtp'], /./],
  ])('%s, and nothing is stored', async (_name, over, stages, failure) => {
    const user = dovecot().freshUser('quick-bad');
    const seen: string[] = [];
    await expect(connectQuickSetup(values(user, 'secret', over(user)), (s) => seen.push(s))).rejects.toThrow(failure);
    expect(seen).toEqual(stages);
    expect(await getAllAccounts()).toEqual([]);
    expect(useAccountStore.getState().accounts).toEqual([]);
  }, 60_000);
});

describe('which failures get the app-password text', () => {
  const GMAIL = /^Gmail login failed\./;
  it.each<[provider: QuickProvider, failure: string, advised: boolean]>([
    ['gmail', 'LOGIN failed: [AUTHENTICATIONFAILED] Invalid credentials (Failure)', true],
    ['gmail', 'LOGIN failed: Authentication failed.', true],
    ['gmail', 'AUTHENTICATION FAILED', true],
    ['gmail', 'SMTP AUTH failed: 535 5.7.8 Username and Password not accepted', true],
    ['gmail', 'Login failed', true],
    ['gmail', 'No compatible authentication mechanism was found', false],
    ['gmail', 'Connection timed out after 30s — check your server settings or network connection', false],
    ['gmail', 'Connection failed', false],
    ['gmail', 'Port 5350 refused', false],
  ])('%s: %s', (provider, failure, advised) => {
    const text = quickSetupFailureText(provider, failure);
    if (advised) expect(text).toMatch(GMAIL);
    else expect(text).toBe(failure);
  });
  it.each<[provider: QuickProvider, text: RegExp]>([
    ['yahoo', /^Yahoo login failed\. Please ensure you generated an App Password from Yahoo Account Security\.$/],
    ['outlook', /^Login failed\. Please verify your email address and password\. If 2FA is enabled, use an App Password\.$/],
  ])('%s', (provider, text) => {
    expect(quickSetupFailureText(provider, 'invalid credentials')).toMatch(text);
  });
});

describe('the quick set-up form rules', () => {
  it.each<[email: string, password: string, error: string | null]>([
    ['', 'x', 'Please enter a valid email address.'],
    ['  ', 'x', 'Please enter a valid email address.'],
    ['nobody', 'x', 'Please enter a valid email address.'],
    ['a@b.c', ' \n\t ', 'Please enter your password / App Password.'],
    ['a@b.c', 'abcd efgh', null],
  ])('%j %j', (email, password, error) => {
    expect(quickSetupValidation({ email, password })).toBe(error);
  });
  it('names and passwords', () => {
    expect(compactPassword('abcd efgh\nijkl\tmnop')).toBe('abcdefghijklmnop');
    expect(quickDisplayName('  ', 'jane.doe@x.org')).toBe('jane.doe');
    expect(quickDisplayName(' Jane ', 'jane@x.org')).toBe('Jane');
    expect(quickDisplayName('', '@x.org')).toBe('User');
  });
  it('stores the Google client id in plain text and the secret enciphered', async () => {
    await saveGoogleApiCredentials('id-1.apps', 'shh');
    expect(await getSetting('google_client_id')).toBe('id-1.apps');
    expect(await getSecureSetting('google_client_secret')).toBe('shh');
    const [raw] = await (await getDb()).select<{ value: string }>("SELECT value FROM settings WHERE key = 'google_client_secret'", []);
    expect(isEncryptedValue(raw.value)).toBe(true);
  });
});

