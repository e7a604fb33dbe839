// @vitest-environment jsdom
// The CalDAV dialog as a user drives it, against the tests' own Radicale:
// the account is stored only after a successful test.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { useCalDavPeers } from '../calendar/caldav/testing/caldavPeers';
import { getAllAccounts } from '../store/accounts';
import { useAccountStore } from '../store/accountStore';
import { isEncryptedValue } from '../store/cipher';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog } from '../store/testing/host';
import { CalDavAccountDialog } from './CalDavAccountDialog';

const peers = useCalDavPeers();

beforeAll(async () => {
  await runMigrations(quietLog);
});
beforeEach(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
  useAccountStore.setState({ accounts: [], activeAccountId: null });
});
afterEach(cleanup);

const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const type = (id: string, value: string) => fireEvent.change(field(id), { target: { value } });
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const step = () => screen.getByTestId('caldav-dialog').getAttribute('data-step');

async function toServerStep(address: string) {
  type('caldav-email', address);
  await act(async () => {
    fireEvent.click(button(/Next/));
  });
  await waitFor(() => expect(step()).toBe('server'), { timeout: 30_000 });
}

describe('CalDavAccountDialog', () => {
  it('tests against Radicale, then stores the account', async () => {
    const props = { onClose: vi.fn(), onSuccess: vi.fn(), onBack: vi.fn() };
    render(<CalDavAccountDialog {...props} />);
    await toServerStep('alice@nothing.caldav.test');
    expect(field('caldav-username').value).toBe('alice@nothing.caldav.test');
    expect(field('caldav-url').value).toBe('');
    expect(screen.queryByTestId('caldav-detected')).toBeNull();
    type('caldav-url', peers().radicaleUrl);
    type('caldav-username', 'alice');
    expect(button(/Test & Connect/).disabled).toBe(true);
    type('caldav-password', 'wrong');
    fireEvent.click(button(/Test & Connect/));
    await waitFor(() => expect(screen.getByTestId('caldav-result').getAttribute('data-success')).toBe('false'), { timeout: 30_000 });
    expect(screen.getByTestId('caldav-result').textContent).toContain('Connection failed');
    expect(await getAllAccounts()).toEqual([]);

    fireEvent.click(button(/Back/));
    type('caldav-password', 'secret');
    fireEvent.click(button(/Test & Connect/));
    await waitFor(() => expect(screen.getByTestId('caldav-result').getAttribute('data-success')).toBe('true'), { timeout: 30_000 });
    expect(screen.getByTestId('caldav-result').textContent).toContain('Connected — found 1 calendar');
    expect(screen.getByTestId('caldav-result').textContent).toContain('Found 1 calendar');
    expect(await getAllAccounts()).toEqual([]);

    await act(async () => {
      fireEvent.click(button('Add Account'));
    });
    await waitFor(() => expect(step()).toBe('done'));
    const [row] = await getAllAccounts();
    expect(row).toMatchObject({
      email: 'alice@nothing.caldav.test',
      provider: 'caldav',
      calendar_provider: 'caldav',
      caldav_url: peers().radicaleUrl,
      caldav_username: 'alice',
      caldav_password: 'secret',
      caldav_principal_url: null,
      caldav_home_url: null,
    });
    const [raw] = await (await getDb()).select<{ caldav_password: string }>('SELECT caldav_password FROM accounts', []);
    expect(isEncryptedValue(raw.caldav_password)).toBe(true);
    expect(useAccountStore.getState().accounts.map((a) => a.email)).toEqual(['alice@nothing.caldav.test']);
    expect(props.onSuccess).not.toHaveBeenCalled();
    fireEvent.click(button('Done'));
    expect(props.onSuccess).toHaveBeenCalledTimes(1);
  }, 90_000);

  it('an iCloud address names the provider and asks for an app password', async () => {
    render(<CalDavAccountDialog onClose={vi.fn()} onSuccess={vi.fn()} onBack={vi.fn()} />);
    await toServerStep('me@icloud.com');
    expect(screen.getByTestId('caldav-detected').textContent).toBe('Detected: iCloud');
    expect(screen.getByText(/This provider requires an app-specific password/)).toBeTruthy();
    expect(screen.getByLabelText('App Password')).toBeTruthy();
    expect(field('caldav-url').value).toBe('https://caldav.icloud.com/');
  });

  it('warns that a plain http address sends the password in clear', async () => {
    render(<CalDavAccountDialog onClose={vi.fn()} onSuccess={vi.fn()} onBack={vi.fn()} />);
    await toServerStep('me@icloud.com');
    expect(screen.queryByTestId('caldav-cleartext')).toBeNull();
    type('caldav-url', 'HTTP://dav.example.test/');
    expect(screen.getByTestId('caldav-cleartext').textContent).toBe('This address is not encrypted: your password will be sent in clear text.');
    type('caldav-url', 'https://dav.example.test/');
    expect(screen.queryByTestId('caldav-cleartext')).toBeNull();
  });

  it('a Nextcloud domain found by its probe is named', async () => {
    render(<CalDavAccountDialog onClose={vi.fn()} onSuccess={vi.fn()} onBack={vi.fn()} />);
    await toServerStep('me@nextcloud.caldav.test');
    expect(screen.getByTestId('caldav-detected').textContent).toBe('Detected: Nextcloud');
    expect(field('caldav-url').value).toBe('https://nextcloud.caldav.test/remote.php/dav/');
  }, 60_000);

  async function connectAs(address: string) {
    await toServerStep(address);
    type('caldav-url', peers().radicaleUrl);
    type('caldav-username', 'alice');
    type('caldav-password', 'secret');
    fireEvent.click(button(/Test & Connect/));
    await waitFor(() => expect(button('Add Account')).toBeTruthy(), { timeout: 30_000 });
    await act(async () => {
      fireEvent.click(button('Add Account'));
    });
  }

  // One account per address: the calendars join the address's mail account,
  // as Settings → Accounts adds them.
  it('an address that has a mail account gets its calendars on that account', async () => {
    await (await getDb()).execute("INSERT INTO accounts (id, email, provider) VALUES ('mail', 'alice@x.test', 'imap')", []);
    useAccountStore.setState({ accounts: [{ id: 'mail', email: 'alice@x.test', displayName: null, avatarUrl: null, isActive: true, provider: 'imap' }], activeAccountId: 'mail' });
    render(<CalDavAccountDialog onClose={vi.fn()} onSuccess={vi.fn()} onBack={vi.fn()} />);
    await connectAs('alice@x.test');
    await waitFor(() => expect(step()).toBe('done'));
    const rows = await getAllAccounts();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ id: 'mail', provider: 'imap', calendar_provider: 'caldav', caldav_url: peers().radicaleUrl, caldav_username: 'alice', caldav_password: 'secret' });
    expect(useAccountStore.getState().accounts.map((a) => a.id)).toEqual(['mail']);
  }, 90_000);

  it('shows "Failed to save account" when the store refuses, and Retry tests again', async () => {
    const db = await getDb();
    await db.execute("CREATE TRIGGER refuse_accounts BEFORE INSERT ON accounts BEGIN SELECT RAISE(ABORT, 'disk full'); END", []);
    try {
      render(<CalDavAccountDialog onClose={vi.fn()} onSuccess={vi.fn()} onBack={vi.fn()} />);
      vi.spyOn(console, 'error').mockImplementation(() => {});
      await connectAs('alice@x.test');
      await waitFor(() => expect(screen.getByTestId('caldav-result').textContent).toContain('Failed to save account'));
      fireEvent.click(button('Retry'));
      await waitFor(() => expect(button('Add Account')).toBeTruthy(), { timeout: 30_000 });
      expect(useAccountStore.getState().accounts).toEqual([]);
    } finally {
      await db.execute('DROP TRIGGER refuse_accounts', []);
    }
  }, 90_000);
});
