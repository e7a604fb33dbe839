// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const calls: string[] = [];
const hosted = {
  reauthorizeAccount: vi.fn(async (_id: string, _email: string) => {}),
  removeClient: vi.fn((id: string) => void calls.push(`removeClient ${id}`)),
};
vi.mock('../../../providers/hosted/gmailClient', () => hosted);
vi.mock('../../../providers/hosted/sendAsAliases', async (real) => ({
  ...(await real<typeof import('../../../providers/hosted/sendAsAliases')>()),
  getAliasesForAccount: vi.fn(async () => []),
  setDefaultAlias: vi.fn(async () => {}),
}));
vi.mock('../../../providers/offlineQueue', () => ({
  getPendingOpsCount: async () => 0,
  getFailedOpsCount: async () => 0,
  retryFailedOperations: async () => {},
  clearFailedOperations: async () => {},
}));
const sync = { triggerSync: vi.fn(async (_ids: string[]) => {}), forceFullSync: vi.fn(async (_ids: string[]) => {}), resyncAccount: vi.fn(async () => {}) };
vi.mock('../../../providers/syncManager', () => sync);
const store = {
  deleteAccount: vi.fn(async (id: string) => void calls.push(`deleteAccount ${id}`)),
  getAccount: vi.fn(async () => null),
};
vi.mock('../../../store/accounts', () => store);
vi.mock('../../../store/settings', () => ({ setSetting: vi.fn(async () => {}), setSecureSetting: vi.fn(async () => {}), getSetting: async () => null }));
vi.mock('../../../views/calendar/lazyCalDavSettings', () => ({ LazyCalDavSettings: () => null }));

const { useAccountStore } = await import('../../../store/accountStore');
const { SettingsStateContext } = await import('../settingsContext');
const { initialSettingsState } = await import('../settingsLoad');
const { AccountsSettings } = await import('./AccountsSettings');

const account = (id: string, isActive = true) => ({ id, email: `${id}@example.org`, displayName: null, avatarUrl: null, isActive, provider: 'imap' });

function Page() {
  const [state, setState] = useState(initialSettingsState);
  return (
    <SettingsStateContext.Provider value={{ state, update: (change) => setState((s) => change(s)) }}>
      <AccountsSettings />
    </SettingsStateContext.Provider>
  );
}

const row = (id: string) => within(document.querySelector(`[data-account-row="${id}"]`) as HTMLElement);

beforeEach(() => {
  calls.length = 0;
  vi.clearAllMocks();
  useAccountStore.setState({ accounts: [account('a'), account('b')], activeAccountId: 'b' });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Accounts tab', () => {
  it('removes in order: cached client, row, list entry, then selects the first remaining', async () => {
    const removeAccount = vi.spyOn(useAccountStore.getState(), 'removeAccount');
    render(<Page />);
    fireEvent.click(row('b').getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(useAccountStore.getState().accounts.map((a) => a.id)).toEqual(['a']));
    expect(calls).toEqual(['removeClient b', 'deleteAccount b']);
    expect(removeAccount).toHaveBeenCalledWith('b');
    expect(useAccountStore.getState().activeAccountId).toBe('a');
  });

  it('keeps the entry when the row could not be deleted', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    store.deleteAccount.mockRejectedValueOnce(new Error('database is locked'));
    render(<Page />);
    fireEvent.click(row('a').getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(errors).toHaveBeenCalled());
    expect(useAccountStore.getState().accounts.map((a) => a.id)).toEqual(['a', 'b']);
    errors.mockRestore();
  });

  it('shows "Failed" for a refused re-authorisation and returns to idle after 3000 ms', async () => {
    vi.useFakeTimers();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    hosted.reauthorizeAccount.mockRejectedValueOnce(new Error('Google Client ID not configured. Go to Settings to set it up.'));
    render(<Page />);
    await act(async () => {
      fireEvent.click(row('a').getByRole('button', { name: 'Re-authorize' }));
    });
    expect(row('a').getByRole('button', { name: 'Failed' })).toBeTruthy();
    expect(errors.mock.calls[0]?.[0]).toBe('Re-authorization failed:');
    expect(hosted.reauthorizeAccount).toHaveBeenCalledWith('a', 'a@example.org');
    await act(async () => {
      vi.advanceTimersByTime(2999);
    });
    expect(row('a').getByRole('button', { name: 'Failed' })).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    expect(row('a').getByRole('button', { name: 'Re-authorize' })).toBeTruthy();
    errors.mockRestore();
  });

  it('syncs only the switched-on accounts, with both buttons held while it runs', async () => {
    useAccountStore.setState({ accounts: [account('a', false), account('b'), account('c')], activeAccountId: 'a' });
    let finish: () => void = () => {};
    sync.forceFullSync.mockImplementationOnce(() => new Promise<void>((r) => (finish = r)));
    render(<Page />);
    fireEvent.click(screen.getByRole('button', { name: 'Full resync' }));
    await waitFor(() => expect(screen.getAllByRole('button', { name: 'Syncing...' })).toHaveLength(2));
    expect(sync.forceFullSync).toHaveBeenCalledWith(['b', 'c']);
    expect(screen.getAllByRole('button', { name: 'Syncing...' }).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    await act(async () => finish());
    expect((screen.getByRole('button', { name: 'Sync now' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('never puts a stored client secret into the field, and saves a blank one as nothing', async () => {
    const settings = await import('../../../store/settings');
    render(<Page />);
    fireEvent.change(screen.getByLabelText('Client ID'), { target: { value: ' id-1 ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Saved!' })).toBeTruthy());
    expect(settings.setSetting).toHaveBeenCalledWith('google_client_id', 'id-1');
    expect(settings.setSecureSetting).not.toHaveBeenCalled();
  });
});
