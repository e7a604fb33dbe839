// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const checker = {
  getAvailableUpdate: vi.fn<() => { version: string; body: string | null } | null>(() => null),
  checkForUpdateNow: vi.fn<() => Promise<{ version: string; body: string | null } | null>>(async () => null),
  installUpdate: vi.fn(async () => {}),
};
vi.mock('../../../frame/desktop/updateChecker', () => checker);
vi.mock('../../../shell/app', () => ({
  getVersion: async () => '1.2.3',
  getShellVersion: async () => '1.2.3',
  getWebViewVersion: async () => '2.50.4',
}));
const openDevtools = vi.fn(async () => null);
vi.mock('../../../shell/commands', () => ({ openDevtools: () => openDevtools() }));
vi.mock('../../../shell/os', () => ({ platform: () => 'linux', arch: () => 'x86_64' }));

const { AboutSettings } = await import('./AboutSettings');

const button = (name: string) => screen.getByRole('button', { name });

beforeEach(() => {
  checker.getAvailableUpdate.mockReturnValue(null);
  checker.checkForUpdateNow.mockReset();
  checker.installUpdate.mockReset();
});
afterEach(cleanup);

describe('About tab', () => {
  it('shows an update the periodic check found without checking again', async () => {
    checker.getAvailableUpdate.mockReturnValue({ version: '9.9.9', body: null });
    render(<AboutSettings />);
    expect(screen.getByText('v9.9.9 available')).toBeTruthy();
    expect(button('Update & Restart')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Check for Updates' })).toBeNull();
    expect(checker.checkForUpdateNow).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.getByText('2.50.4')).toBeTruthy());
    expect(screen.getByText('Linux (x64)')).toBeTruthy();
  });

  type Answer = () => Promise<{ version: string; body: string | null } | null>;
  const rows: [string, Answer, string, string][] = [
    ['found', async () => ({ version: '2.0.0', body: null }), 'v2.0.0 available', 'Up to date'],
    ['nothing found', async () => null, 'Up to date', 'Update check failed'],
    [
      'failed',
      async () => {
        throw new Error('Updater does not have any endpoints set.');
      },
      'Update check failed',
      'Up to date',
    ],
  ];
  it.each(rows)('a check that %s', async (_name, answer, shown, absent) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    checker.checkForUpdateNow.mockImplementation(answer);
    render(<AboutSettings />);
    fireEvent.click(button('Check for Updates'));
    await waitFor(() => expect(screen.getByText(shown)).toBeTruthy());
    expect(screen.queryByText(absent)).toBeNull();
    if (shown === 'Update check failed') {
      expect(screen.getByText('Updater does not have any endpoints set.')).toBeTruthy();
      expect(errors.mock.calls[0]?.[0]).toBe('Update check failed:');
      expect(button('Check for Updates')).toBeTruthy();
    }
    errors.mockRestore();
  });

  it('enables "Update & Restart" again after a failed install', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    checker.getAvailableUpdate.mockReturnValue({ version: '9.9.9', body: null });
    let fail: (e: Error) => void = () => {};
    checker.installUpdate.mockImplementation(() => new Promise<void>((_r, reject) => (fail = reject)));
    render(<AboutSettings />);
    fireEvent.click(button('Update & Restart'));
    await waitFor(() => expect((button('Updating...') as HTMLButtonElement).disabled).toBe(true));
    fail(new Error('download broke'));
    await waitFor(() => expect((button('Update & Restart') as HTMLButtonElement).disabled).toBe(false));
    expect(errors.mock.calls[0]?.[0]).toBe('Update install failed:');
    errors.mockRestore();
  });

  it('asks for the inspector', () => {
    render(<AboutSettings />);
    fireEvent.click(button('Open DevTools'));
    expect(openDevtools).toHaveBeenCalledTimes(1);
  });
});
