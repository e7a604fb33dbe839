// @vitest-environment jsdom
// The quick set-up form as a user fills it, against the run's Dovecot and
// the test SMTP server (certificates checked against their test CAs).
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { getAllAccounts } from '../store/accounts';
import { useAccountStore } from '../store/accountStore';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { useDovecot } from '../providers/testing/dovecot';
import { useSmtpServer } from '../providers/testing/smtpServer';
import { ProviderQuickSetup } from './ProviderQuickSetup';

const trust = join(mkdtempSync(join(tmpdir(), 'orvalix-quick-ui-ca-')), 'ca.pem');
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
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});
afterAll(() => rmSync(dirname(trust), { recursive: true, force: true }));

const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const type = (id: string, value: string) => fireEvent.change(field(id), { target: { value } });
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

function fill(user: string, password: string) {
  type('quick-email', `${user}@example.org`);
  type('quick-password', password);
  fireEvent.click(button(/Advanced Server Settings/));
  type('quick-imap-host', 'localhost');
  type('quick-imap-port', String(dovecot().port('tls')));
  type('quick-smtp-host', 'localhost');
  type('quick-smtp-port', String(smtp().port));
  // Changing the security keeps the port.
  fireEvent.change(field('quick-smtp-security'), { target: { value: 'ssl' } });
  fireEvent.change(field('quick-smtp-security'), { target: { value: 'starttls' } });
  expect(field('quick-smtp-port').value).toBe(String(smtp().port));
}

describe('ProviderQuickSetup', () => {
  it('connects with a pasted app password and reports success half a second later', async () => {
    const props = { onBack: vi.fn(), onSuccess: vi.fn(), onSwitchToAdvancedOAuth: vi.fn() };
    render(<ProviderQuickSetup provider="gmail" {...props} />);
    expect(button('Connect Gmail').disabled).toBe(true);
    const user = dovecot().freshUser('quick-ui');
    fill(user, 'sec ret');
    await act(async () => {
      fireEvent.click(button('Connect Gmail'));
    });
    await waitFor(() => expect(screen.getByTestId('quick-setup').getAttribute('data-status')).toBe('success'), { timeout: 30_000 });
    expect(screen.getByTestId('quick-progress').textContent).toBe('Account connected successfully!');
    expect(props.onSuccess).not.toHaveBeenCalled();
    await waitFor(() => expect(props.onSuccess).toHaveBeenCalledTimes(1));
    const [row] = await getAllAccounts();
    expect(row).toMatchObject({ email: `${user}@example.org`, imap_password: 'secret', display_name: user, smtp_security: 'starttls' });
  }, 60_000);

  it('shows the provider\'s app-password advice for a refused login, and keeps the form', async () => {
    render(<ProviderQuickSetup provider="yahoo" onBack={vi.fn()} onSuccess={vi.fn()} />);
    const user = dovecot().freshUser('quick-ui-bad');
    fill(user, 'wrong');
    await act(async () => {
      fireEvent.click(button('Connect Yahoo'));
    });
    await waitFor(() => expect(screen.getByTestId('quick-setup').getAttribute('data-status')).toBe('error'), { timeout: 30_000 });
    expect(screen.getByTestId('quick-error').textContent).toBe(
      'Yahoo login failed. Please ensure you generated an App Password from Yahoo Account Security.',
    );
    expect(field('quick-email').value).toBe(`${user}@example.org`);
    expect(button('Connect Yahoo').disabled).toBe(false);
    expect(await getAllAccounts()).toEqual([]);
    expect(screen.queryByText(/Advanced: Connect using Google Cloud/)).toBeNull();
  }, 60_000);

  it('refuses an address without "@" before any test', async () => {
    render(<ProviderQuickSetup provider="outlook" onBack={vi.fn()} onSuccess={vi.fn()} />);
    type('quick-email', 'nobody');
    type('quick-password', 'x');
    await act(async () => {
      fireEvent.submit(button('Connect Outlook').closest('form')!);
    });
    expect(screen.getByTestId('quick-error').textContent).toBe('Please enter a valid email address.');
    expect(screen.getByTestId('quick-setup').getAttribute('data-status')).toBe('idle');
  });
});
