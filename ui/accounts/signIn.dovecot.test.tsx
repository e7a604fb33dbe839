// @vitest-environment jsdom
// OAuth sign-ins end to end: the native loopback listener, headless
// Chromium as the user's browser (sent to the address the opener recorded),
// a fake authorisation server that checks PKCE, the state and the redirect
// address, the account stored with its tokens enciphered, and Dovecot and
// the test SMTP server accepting the stored token by XOAUTH2.
// All sign-ins share the fixed redirect port, so they live in this one file.
import { spawn, type ChildProcess } from 'node:child_process';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ImapAccountWizard } from './ImapAccountWizard';

import { imapTestConnection, smtpTestConnection } from '../shell/commands';
import { getAccount, getAllAccounts, insertAccount } from '../store/accounts';
import { reauthorizeAccount } from '../providers/hosted/gmailClient';
import { useAccountStore } from '../store/accountStore';
import { isEncryptedValue } from '../store/cipher';
import { runMigrations } from '../store/index';
import { setSecureSetting, setSetting } from '../store/settings';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { HOST, acceptToken, useDovecot } from '../providers/testing/dovecot';
import { useSmtpServer } from '../providers/testing/smtpServer';
import { buildImapConfig, buildSmtpConfig } from '../providers/imap/imapCommands';
import { getImapCredential } from '../providers/imap/imapCredential';
import { NO_REFRESH_TOKEN, storeImapWizardAccount } from './accountSetup';
import { gmailSignIn } from './gmailOAuth';
import { addHostedAccount } from './hostedSetup';
import { getOAuthProvider, startOAuthFlow } from './imapOAuth';
import { IMAP_WIZARD_DEFAULTS, withSignIn } from './imapWizardForm';
import { OAUTH_REDIRECT_URI, setTestOnlySignInBase } from './loopbackSignIn';
import { FakeAuthServer } from './testing/fakeAuthServer';

const scratch = mkdtempSync(join(tmpdir(), 'orvalix-sign-in-'));
const openerLog = join(scratch, 'opened.log');
writeFileSync(openerLog, '');
process.env.ORVALIX_TEST_OPENER_LOG = openerLog;
const store = useStoreHost();
const dovecot = useDovecot();
const smtp = useSmtpServer('xoauth2only');

let fake: FakeAuthServer;
const browsers: ChildProcess[] = [];
const undo: (() => void)[] = [];

beforeAll(async () => {
  await runMigrations(quietLog);
});
beforeEach(async () => {
  fake = await FakeAuthServer.start(OAUTH_REDIRECT_URI);
  // Dovecot's oauth2 passdb and the SMTP server learn of each token as it is issued.
  fake.onIssue = async (token) => {
    await acceptToken(token, 'carol');
    smtp().acceptToken('carol', token);
  };
  undo.push(setTestOnlySignInBase(fake.base));
  await (await getDb()).execute('DELETE FROM accounts');
  useAccountStore.setState({ accounts: [], activeAccountId: null });
});
afterEach(async () => {
  while (undo.length > 0) undo.pop()!();
  await Promise.all(browsers.splice(0).map(stopBrowser));
  await fake.close();
});
afterAll(() => {
  rmSync(scratch, { recursive: true, force: true });
});

const opened = () => readFileSync(openerLog, 'utf8').split('\n').filter((l) => l !== '');

async function until<T>(what: string, probe: () => T | null | undefined, ms = 20_000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value !== null && value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Headless Chromium on the address the program asked the desktop to open:
// it follows the fake's redirect to the loopback listener and shows its page.
async function browseOpened(count: number): Promise<ChildProcess> {
  const url = await until(`opened address #${count}`, () => opened()[count - 1]);
  const profile = mkdtempSync(join(scratch, 'chromium-'));
  const browser = spawn(
    'chromium',
    ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', `--user-data-dir=${profile}`, '--dump-dom', url],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let output = '';
  browser.stdout!.on('data', (d) => (output += d));
  browser.stderr!.on('data', (d) => (output += d));
  browser.on('error', (e) => (output += String(e)));
  (browser as ChildProcess & { output: () => string }).output = () => output;
  browsers.push(browser);
  return browser;
}

function stopBrowser(browser: ChildProcess): Promise<void> {
  if (browser.exitCode !== null || browser.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    browser.once('exit', () => done());
    browser.kill('SIGTERM');
  });
}

const browserOutput = (b: ChildProcess) => (b as ChildProcess & { output: () => string }).output();

function databaseFile(): string {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith('.db')) found.push(path);
    }
  };
  walk(store.dataHome);
  expect(found.length).toBeGreaterThan(0);
  return found[0];
}

// Neither secret in the bytes of the database file or its write-ahead log.
function expectNotOnDisk(secrets: string[]): void {
  const db = databaseFile();
  for (const file of [db, `${db}-wal`]) {
    if (!existsSync(file)) continue;
    const bytes = readFileSync(file);
    for (const secret of secrets) expect(bytes.includes(Buffer.from(secret, 'utf8')), `${secret} in ${file}`).toBe(false);
  }
}

function sqliteColumns(columns: string): string[] {
  return execFileSync('sqlite3', ['-readonly', databaseFile(), `SELECT ${columns} FROM accounts`], { encoding: 'utf8' })
    .trim()
    .split('|');
}

describe('IMAP sign-in with OAuth', () => {
  it.each(['microsoft', 'yahoo'])('%s: signs in, stores the tokens enciphered, and both servers accept the stored token', async (id) => {
    const provider = getOAuthProvider(id)!;
    const signIn = startOAuthFlow(provider, 'client-1', null);
    const browser = await browseOpened(opened().length + 1);
    const { tokens, userInfo } = await signIn;
    expect(fake.refusals).toEqual([]);

    const [authorization] = fake.authorizations;
    expect(authorization.redirect_uri).toBe('http://127.0.0.1:17248');
    expect(authorization.code_challenge_method).toBe('S256');
    expect('prompt' in authorization).toBe(id === 'microsoft');
    expect(fake.tokenRequests[0].redirect_uri).toBe(authorization.redirect_uri);
    expect('client_secret' in fake.tokenRequests[0]).toBe(false);
    expect(userInfo).toMatchObject({ email: 'carol@example.org', name: 'Carol Example' });
    await until('the browser to finish', () => (browser.exitCode !== null ? true : null));
    expect(browserOutput(browser)).toContain('Account Connected!');

    const form = withSignIn(
      {
        ...IMAP_WIZARD_DEFAULTS,
        authMode: 'oauth2',
        email: 'typed@example.org',
        imapUsername: 'carol',
        imapHost: HOST,
        imapPort: dovecot().port('none'),
        imapSecurity: 'none',
        smtpHost: HOST,
        smtpPort: smtp().port,
        smtpSecurity: 'none',
        oauthClientId: ' client-1 ',
      },
      {
        accessToken: tokens.access_token,
        refreshToken: tokens.refresh_token,
        expiresAt: Math.floor(Date.now() / 1000) + tokens.expires_in,
        email: userInfo.email,
        name: userInfo.name,
        providerId: id,
      },
    );
    const item = await storeImapWizardAccount(form);
    const row = (await getAccount(item.id))!;
    expect(row).toMatchObject({ email: 'carol@example.org', auth_method: 'oauth2', oauth_provider: id, oauth_client_id: 'client-1', oauth_client_secret: null });

    const [access, refresh] = sqliteColumns('access_token, refresh_token');
    expect(isEncryptedValue(access) && isEncryptedValue(refresh)).toBe(true);
    expectNotOnDisk([tokens.access_token, tokens.refresh_token!]);

    const credential = await getImapCredential(row);
    expect(credential).toBe(tokens.access_token);
    await expect(imapTestConnection(buildImapConfig(row, credential))).resolves.toMatch(/^Connected successfully/);
    await expect(smtpTestConnection(buildSmtpConfig(row, credential))).resolves.toMatchObject({ success: true });
  }, 90_000);

  it('a sign-in retried while an abandoned one still waits reaches its own listener', async () => {
    const provider = getOAuthProvider('yahoo')!;
    fake.abandonNext = true;
    const first = startOAuthFlow(provider, 'client-1', null);
    const firstFailure = first.then(
      () => 'resolved',
      (e: unknown) => String(e),
    );
    const before = opened().length;
    await browseOpened(before + 1);
    await until('the abandoned authorisation', () => (fake.authorizations.length === 1 ? true : null));

    const second = startOAuthFlow(provider, 'client-1', null);
    await browseOpened(before + 2);
    const { tokens } = await second;
    expect(tokens.access_token).toBe(fake.issued[0].accessToken);
    expect(fake.refusals).toEqual([]);
    expect(await firstFailure).toMatch(/^OAuth error: /);
  }, 90_000);
});

describe('the IMAP wizard in OAuth mode', () => {
  afterEach(cleanup);
  const field = (id: string) => document.getElementById(id) as HTMLInputElement;
  const type = (id: string, value: string) => fireEvent.change(field(id), { target: { value } });
  const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

  it('signs in through the browser, shows the address, and locks it with the client fields', async () => {
    const props = { onClose: vi.fn(), onSuccess: vi.fn(), onBack: vi.fn() };
    render(<ImapAccountWizard {...props} />);
    type('imap-email', 'typed@yahoo.com');
    fireEvent.blur(field('imap-email'));
    type('imap-oauth-client-id', ' client-1 ');
    expect(screen.getByTestId('redirect-uri').textContent).toBe(OAUTH_REDIRECT_URI);
    await act(async () => {
      fireEvent.click(button('Sign in with Yahoo'));
    });
    expect(button('Connecting...').disabled).toBe(true);
    await browseOpened(opened().length + 1);
    await waitFor(() => expect(screen.getByTestId('oauth-connected').textContent).toBe('Connected as carol@example.org'), { timeout: 30_000 });
    expect(fake.authorizations[0].redirect_uri).toBe(screen.getByTestId('redirect-uri').textContent);
    expect(fake.authorizations[0].client_id).toBe('client-1');
    expect(field('imap-email').disabled).toBe(true);
    expect(field('imap-oauth-client-id').disabled).toBe(true);
    expect(field('imap-display-name').value).toBe('Carol Example');

    expect(button(/Next/).disabled).toBe(false);
    fireEvent.click(button(/Next/));
    expect(screen.getByText('Server settings have been auto-configured for your provider. You can adjust them if needed.')).toBeTruthy();
    expect(field('imap-host').value).toBe('imap.mail.yahoo.com');
  }, 90_000);
});

describe('hosted-mail sign-in', () => {
  beforeEach(async () => {
    await setSetting('google_client_id', 'google-client');
    await setSecureSetting('google_client_secret', 'google-secret');
  });

  it('signs in through the browser and stores the account with its tokens enciphered', async () => {
    let authenticating = 0;
    const adding = addHostedAccount(() => (authenticating += 1));
    await browseOpened(opened().length + 1);
    await adding;
    expect(authenticating).toBe(1);
    expect(fake.refusals).toEqual([]);
    const [authorization] = fake.authorizations;
    expect(authorization).toMatchObject({ access_type: 'offline', prompt: 'consent', redirect_uri: 'http://127.0.0.1:17248', client_id: 'google-client' });
    expect(fake.tokenRequests[0].client_secret).toBe('google-secret');
    const [row] = await getAllAccounts();
    expect(row).toMatchObject({ provider: 'gmail_api', email: 'carol@example.org', display_name: 'Carol Example', avatar_url: 'https://example.org/p.png' });
    expect(useAccountStore.getState().accounts.map((a) => a.id)).toEqual([row.id]);
    const [access, refresh] = sqliteColumns('access_token, refresh_token');
    expect(isEncryptedValue(access) && isEncryptedValue(refresh)).toBe(true);
    expectNotOnDisk([fake.issued[0].accessToken, fake.issued[0].refreshToken]);
  }, 90_000);

  it('refuses a sign-in that brings no refresh token, and stores nothing', async () => {
    fake.withRefreshToken = false;
    const adding = addHostedAccount(() => {});
    await browseOpened(opened().length + 1);
    await expect(adding).rejects.toThrow(NO_REFRESH_TOKEN);
    expect(await getAllAccounts()).toEqual([]);
  }, 90_000);

  it('is the sign-in that re-authorising an existing account runs', async () => {
    await insertAccount({
      id: 'hosted-1',
      email: 'Carol@Example.org',
      displayName: null,
      avatarUrl: null,
      accessToken: 'old-access',
      refreshToken: 'old-refresh',
      tokenExpiresAt: 1,
    });
    const renewing = reauthorizeAccount('hosted-1', 'Carol@Example.org');
    await browseOpened(opened().length + 1);
    await renewing;
    const row = (await getAccount('hosted-1'))!;
    expect(row.access_token).toBe(fake.issued[0].accessToken);
    expect(row.refresh_token).toBe(fake.issued[0].refreshToken);
  }, 90_000);

  it('without a client secret starts neither listener nor browser', async () => {
    const before = opened().length;
    await expect(gmailSignIn('google-client', null)).rejects.toThrow('Client Secret is not configured. Go to Settings → Google API to add it.');
    expect(opened().length).toBe(before);
    expect(fake.authorizations).toEqual([]);
  });
});
