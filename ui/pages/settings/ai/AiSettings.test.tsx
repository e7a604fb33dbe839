// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const order: string[] = [];
const settings = {
  setSetting: vi.fn(async (key: string, value: string) => void order.push(`set ${key}=${value}`)),
  setSecureSetting: vi.fn(async (key: string, value: string) => void order.push(`secure ${key}=${value}`)),
  getSetting: async () => null,
};
vi.mock('../../../store/settings', () => settings);
const clearProviderClients = vi.fn(() => void order.push('clear'));
vi.mock('../../../assistant/providers/index', () => ({ clearProviderClients }));
const testConnection = vi.fn(async () => true);
vi.mock('../../../assistant/service', () => ({ testConnection }));
const refreshWritingStyle = vi.fn(async (_id: string) => 'profile');
vi.mock('../../../assistant/writingStyle', () => ({ refreshWritingStyle }));
vi.mock('../../../organisation/bundles', async (real) => ({
  ...(await real<typeof import('../../../organisation/bundles')>()),
  getBundleRules: async () => [],
  setBundleRule: vi.fn(async () => {}),
}));

const { useAccountStore } = await import('../../../store/accountStore');
const { SettingsStateContext } = await import('../settingsContext');
const { initialSettingsState } = await import('../settingsLoad');
const { AiSettings } = await import('./AiSettings');
type State = ReturnType<typeof initialSettingsState>;

function Page({ prepare = (s: State) => s }: { prepare?: (s: State) => State }) {
  const [state, setState] = useState(() => prepare(initialSettingsState()));
  return (
    <SettingsStateContext.Provider value={{ state, update: (change) => setState((s) => change(s)) }}>
      <AiSettings />
    </SettingsStateContext.Provider>
  );
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

beforeEach(() => {
  order.length = 0;
  vi.clearAllMocks();
  useAccountStore.setState({
    accounts: [
      { id: 'off', email: 'off@example.org', displayName: null, avatarUrl: null, isActive: false, provider: 'imap' },
      { id: 'on', email: 'on@example.org', displayName: null, avatarUrl: null, isActive: true, provider: 'imap' },
    ],
    activeAccountId: 'off',
  });
});
afterEach(cleanup);

describe('AI tab', () => {
  it('drops the cached clients after each provider, model, key and server change, once the write is done', async () => {
    render(<Page />);
    fireEvent.change(screen.getByLabelText('Model'), { target: { value: 'claude-opus-4-20250514' } });
    await waitFor(() => expect(order).toEqual(['set claude_model=claude-opus-4-20250514', 'clear']));
    fireEvent.change(screen.getByLabelText('Anthropic API Key'), { target: { value: '  sk-ant-x  ' } });
    fireEvent.click(button('Save Key'));
    await waitFor(() => expect(button('Saved!')).toBeTruthy());
    expect(order.slice(2)).toEqual(['secure claude_api_key=sk-ant-x', 'clear']);
    fireEvent.change(screen.getByLabelText('AI Provider'), { target: { value: 'ollama' } });
    await waitFor(() => expect(order.slice(4)).toEqual(['set ai_provider=ollama', 'clear']));
    fireEvent.change(screen.getByLabelText('Server URL'), { target: { value: ' http://127.0.0.1:9/ ' } });
    // "Saved!" of the key save may still show: the two share it.
    fireEvent.click(screen.getByRole('button', { name: /^Save(d!)?$/ }));
    await waitFor(() => expect(order.slice(6)).toEqual(['set ollama_server_url=http://127.0.0.1:9/', 'set ollama_model=llama3.2', 'clear']));
  });

  it('keeps Save Key off for a blank field but lets a stored key be tested', async () => {
    render(<Page prepare={(s) => ({ ...s, secretStored: { ...s.secretStored, claude_api_key: true } })} />);
    fireEvent.change(screen.getByLabelText('Anthropic API Key'), { target: { value: '   ' } });
    expect(button('Save Key').disabled).toBe(true);
    expect(button('Test Connection').disabled).toBe(false);
    fireEvent.click(button('Test Connection'));
    await waitFor(() => expect(screen.getByText('Connected!')).toBeTruthy());
    expect((screen.getByLabelText('Anthropic API Key') as HTMLInputElement).value).toBe('   ');
  });

  it('reanalyses the first switched-on account, and a failure brings the button back', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    refreshWritingStyle.mockRejectedValueOnce(new Error('no sent mail'));
    render(<Page />);
    await act(async () => {
      fireEvent.click(button('Reanalyze'));
    });
    expect(refreshWritingStyle).toHaveBeenCalledWith('on');
    expect(errors.mock.calls[0]?.[0]).toBe('Style analysis failed:');
    expect(button('Reanalyze').disabled).toBe(false);
    errors.mockRestore();
  });
});
