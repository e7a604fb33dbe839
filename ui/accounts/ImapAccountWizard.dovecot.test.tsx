// @vitest-environment jsdom
// The wizard as a user drives it, against the run's Dovecot and the test
// SMTP server, through the real native test commands and the real store.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { isEncryptedValue } from '../store/cipher';
import { getAllAccounts } from '../store/accounts';
import { useAccountStore } from '../store/accountStore';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { HOST, PAGE_USER_PASSWORD, useDovecot } from '../providers/testing/dovecot';
import { useSmtpServer } from '../providers/testing/smtpServer';
import { ImapAccountWizard } from './ImapAccountWizard';

useStoreHost();
const dovecot = useDovecot();
const smtp = useSmtpServer();

beforeAll(async () => {
  await runMigrations(quietLog);
});
beforeEach(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
  useAccountStore.setState({ accounts: [], activeAccountId: null });
});
afterEach(cleanup);
afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
});

const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const type = (id: string, value: string) => fireEvent.change(field(id), { target: { value } });
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const rowState = (id: string) => screen.getByTestId(id).getAttribute('data-state');

function renderWizard() {
  const props = { onClose: vi.fn(), onSuccess: vi.fn(), onBack: vi.fn() };
  render(<ImapAccountWizard {...props} />);
  return props;
}

// Fills the three steps for a fresh Dovecot user over plain TCP on loopback.
function fillSteps(user: string, password = PAGE_USER_PASSWORD) {
  type('imap-email', `${user}@example.org`);
  fireEvent.blur(field('imap-email'));
  type('imap-username', user);
  type('imap-password', password);
  fireEvent.click(button(/Next/));
  expect(field('imap-host').value).toBe('imap.example.org');
  type('imap-host', HOST);
  fireEvent.change(field('imap-security'), { target: { value: 'none' } });
  expect(field('imap-port').value).toBe('143');
  expect(screen.getByTestId('clear-text-warning')).toBeTruthy();
  type('imap-port', String(dovecot().port('none')));
  fireEvent.click(button(/Next/));
  expect(field('smtp-host').value).toBe('smtp.example.org');
  expect(field('smtp-port').value).toBe('587');
  type('smtp-host', HOST);
  fireEvent.change(field('smtp-security'), { target: { value: 'none' } });
  expect(field('smtp-port').value).toBe('25');
  type('smtp-port', String(smtp().port));
  fireEvent.click(button(/Next/));
}

describe('ImapAccountWizard against real servers', () => {
  it('adds the account only after both tests passed, and a host change asks for a new test', async () => {
    const user = dovecot().freshUser('wizard');
    const props = renderWizard();
    fillSteps(user);
    const add = button('Add Account') as HTMLButtonElement;
    expect(add.disabled).toBe(true);

    fireEvent.click(button('Test Connection'));
    // Both run at once.
    expect([rowState('imap-test-row'), rowState('smtp-test-row')]).toEqual(['testing', 'testing']);
    expect(button('Testing...')).toBeTruthy();
    await waitFor(() => expect(rowState('imap-test-row')).not.toBe('testing'), { timeout: 20_000 });
    await waitFor(() => expect(rowState('smtp-test-row')).not.toBe('testing'), { timeout: 20_000 });
    expect(screen.getByTestId('imap-test-row').textContent).toMatch(/Connected successfully\. Found \d+ folder\(s\)\./);
    expect([rowState('imap-test-row'), rowState('smtp-test-row')]).toEqual(['success', 'success']);
    expect((button('Add Account') as HTMLButtonElement).disabled).toBe(false);

    // Back to the incoming step: a different host was not tested.
    fireEvent.click(button(/Back/));
    fireEvent.click(button(/Back/));
    type('imap-host', 'localhost');
    fireEvent.click(button(/Next/));
    fireEvent.click(button(/Next/));
    expect(rowState('imap-test-row')).toBe('idle');
    expect(rowState('smtp-test-row')).toBe('success');
    expect((button('Add Account') as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(button('Re-test Connection'));
    await waitFor(() => expect(rowState('imap-test-row')).toBe('success'), { timeout: 20_000 });
    await waitFor(() => expect(rowState('smtp-test-row')).toBe('success'), { timeout: 20_000 });
    await act(async () => {
      fireEvent.click(button('Add Account'));
    });
    await waitFor(() => expect(props.onSuccess).toHaveBeenCalledTimes(1));

    const [row] = await getAllAccounts();
    expect(row).toMatchObject({
      email: `${user}@example.org`,
      provider: 'imap',
      auth_method: 'password',
      imap_host: 'localhost',
      imap_port: dovecot().port('none'),
      imap_security: 'none',
      smtp_host: HOST,
      smtp_port: smtp().port,
      smtp_security: 'none',
      imap_username: user,
      accept_invalid_certs: 0,
      access_token: null,
      refresh_token: null,
    });
    expect(row.imap_password).toBe(PAGE_USER_PASSWORD);
    const [raw] = await (await getDb()).select<{ imap_password: string }>('SELECT imap_password FROM accounts', []);
    expect(isEncryptedValue(raw.imap_password)).toBe(true);
    expect(useAccountStore.getState().accounts.map((a) => a.email)).toEqual([`${user}@example.org`]);
  }, 90_000);

  it('shows each server\'s failure text in its own row and keeps Add Account off', async () => {
    const user = dovecot().freshUser('wizard-bad');
    const props = renderWizard();
    fillSteps(user, 'wrong-password');
    fireEvent.click(button('Test Connection'));
    await waitFor(() => expect(rowState('imap-test-row')).toBe('error'), { timeout: 20_000 });
    await waitFor(() => expect(rowState('smtp-test-row')).toBe('error'), { timeout: 20_000 });
    expect(screen.getByTestId('imap-test-row').textContent).not.toBe('IMAP Connection');
    // The sentence, not the protocol layer's words.
    expect(screen.getByTestId('imap-test-row').textContent).toContain('Authentication failed \u2014 check your password');
    expect(screen.getByTestId('imap-test-row').textContent).not.toContain('no response');
    expect((button('Add Account') as HTMLButtonElement).disabled).toBe(true);
    expect(props.onSuccess).not.toHaveBeenCalled();
    expect(await getAllAccounts()).toEqual([]);
  }, 60_000);

  it('shows the store\'s error when the address is already taken, and lets the user try again', async () => {
    const user = dovecot().freshUser('wizard-dup');
    renderWizard();
    fillSteps(user);
    fireEvent.click(button('Test Connection'));
    await waitFor(() => expect(rowState('imap-test-row')).toBe('success'), { timeout: 20_000 });
    await waitFor(() => expect(rowState('smtp-test-row')).toBe('success'), { timeout: 20_000 });
    await (await getDb()).execute(
      "INSERT INTO accounts (id, email, provider) VALUES ('taken', $1, 'imap')",
      [`${user}@example.org`],
    );
    await act(async () => {
      fireEvent.click(button('Add Account'));
    });
    await waitFor(() => expect(screen.getByTestId('add-error').textContent).toMatch(/UNIQUE|unique/));
    expect((button('Add Account') as HTMLButtonElement).disabled).toBe(false);
    expect(useAccountStore.getState().accounts).toEqual([]);
  }, 60_000);
});

describe('ImapAccountWizard steps', () => {
  it('Enter moves on only from a valid step; Back on the first step leaves the wizard', () => {
    const props = renderWizard();
    const wizard = screen.getByTestId('imap-wizard');
    fireEvent.keyDown(wizard, { key: 'Enter' });
    expect(wizard.getAttribute('data-step')).toBe('basic');
    type('imap-email', 'me@example.org');
    type('imap-password', 'pw');
    fireEvent.keyDown(wizard, { key: 'Enter' });
    expect(wizard.getAttribute('data-step')).toBe('imap');
    fireEvent.click(button(/Back/));
    fireEvent.click(button(/Back/));
    expect(props.onBack).toHaveBeenCalledTimes(1);
  });

  it('a Yahoo address switches to OAuth and needs a sign-in before Next', () => {
    renderWizard();
    type('imap-email', 'me@yahoo.com');
    fireEvent.blur(field('imap-email'));
    expect(button('OAuth2').getAttribute('aria-pressed')).toBe('true');
    expect(button('Password')).toBeTruthy();
    expect((button(/Next/) as HTMLButtonElement).disabled).toBe(true);
    expect((button('Sign in with Yahoo') as HTMLButtonElement).disabled).toBe(true);
    type('imap-oauth-client-id', 'my-client');
    expect((button('Sign in with Yahoo') as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByTestId('redirect-uri').textContent).toBe('http://127.0.0.1:17248');
  });

  it('an address without a preset offers no method selector; typed hosts stop the preset', () => {
    renderWizard();
    expect(screen.queryByText('Authentication Method')).toBeNull();
    type('imap-email', 'me@outlook.com');
    fireEvent.blur(field('imap-email'));
    expect(screen.getByText('Authentication Method')).toBeTruthy();
    expect(button('Password').getAttribute('aria-pressed')).toBe('true');
  });
});
