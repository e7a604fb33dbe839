// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const writes: [string, string][] = [];
vi.mock('../../store/settings', () => ({
  setSetting: vi.fn(async (key: string, value: string) => {
    writes.push([key, value]);
  }),
  getSetting: vi.fn(async () => null),
}));
const autostart = { enable: vi.fn(async () => {}), disable: vi.fn(async () => {}), isEnabled: vi.fn(async () => false) };
vi.mock('../../shell/autostart', () => autostart);
const vip = { addVipSender: vi.fn(async () => {}), removeVipSender: vi.fn(async () => {}), getAllVipSenders: vi.fn() };
vi.mock('../../frame/notifications/vipSenders', () => vip);
const cache = { clearAllCache: vi.fn(async () => {}), getCacheSize: vi.fn() };
vi.mock('../../store/attachmentCache', () => cache);

window.scrollTo = () => {};
let release: () => void = () => {};
vi.mock('./settingsData', () => ({
  realSettingsLoadDeps: {
    getSetting: async () => null,
    hasStoredValue: async () => false,
    isAutostartEnabled: () => autostart.isEnabled(),
    firstEnabledAccountId: () => 'acc-1',
    getVipSenders: async () => [],
    getCacheSizeBytes: () =>
      new Promise<number>((resolve) => {
        release = () => resolve(5_347_738);
      }),
  },
}));

const { renderRoutesAt } = await import('../../frame/router/testing/renderRoutes');
const nav = await import('../../frame/router/navigation');
const { useUiStore } = await import('../../frame/stores/uiStore');
const { chooseAsWebView } = await import('../../frame/kit/testing/webViewChoice');
const initialUi = useUiStore.getState();
// The route loads the page on demand; loading it here, before any test's
// clock runs, keeps a busy machine's transform time out of the tests.
await import('./SettingsPage');

async function open(at: string) {
  const router = await renderRoutesAt(at);
  await screen.findByText('Settings', undefined, { timeout: 10_000 });
  return router;
}

const content = (tab: string) => document.querySelector<HTMLElement>(`[data-settings-content="${tab}"]`)!;
const tabButton = (tab: string) => document.querySelector<HTMLElement>(`[data-settings-tab="${tab}"]`)!;
const switchIn = (tab: string, label: string) => within(content(tab)).getByRole('switch', { name: label });

beforeEach(() => {
  writes.length = 0;
  vi.clearAllMocks();
  useUiStore.setState({ ...initialUi, sidebarNavConfig: null });
});
afterEach(() => {
  cleanup();
  nav.setNavigationRouter(null);
});

describe('settings page frame', () => {
  it('shows General, selected, for a tab no tab has', async () => {
    await open('/settings/unknown');
    expect(content('general').hidden).toBe(false);
    expect(tabButton('general').getAttribute('aria-current')).toBe('page');
    expect(within(content('general')).getByRole('heading', { name: 'General' })).toBeTruthy();
  });

  it('keeps the loaded state and unsaved text across tab changes', async () => {
    const router = await open('/settings/notifications');
    const field = within(content('notifications')).getByLabelText('VIP sender address');
    fireEvent.change(field, { target: { value: 'half typed' } });
    fireEvent.click(tabButton('composing'));
    await waitFor(() => expect(router.state.location.pathname).toBe('/settings/composing'));
    expect(content('composing').hidden).toBe(false);
    fireEvent.click(tabButton('notifications'));
    await waitFor(() => expect(content('notifications').hidden).toBe(false));
    expect((within(content('notifications')).getByLabelText('VIP sender address') as HTMLInputElement).value).toBe('half typed');
  });
});

describe('notifications tab', () => {
  it('says which accounts the notifications cover', async () => {
    await open('/settings/notifications');
    expect(within(content('notifications')).getByText('New mail is announced for Gmail accounts only; IMAP accounts show no desktop notifications.')).toBeTruthy();
  });

  it('writes "false" then "true" for two clicks of a switch', async () => {
    await open('/settings/notifications');
    const sw = switchIn('notifications', 'Enable notifications');
    fireEvent.click(sw);
    fireEvent.click(sw);
    await waitFor(() => expect(writes.filter(([k]) => k === 'notifications_enabled').map(([, v]) => v)).toEqual(['false', 'true']));
  });

  it('hides the chips and the VIPs while smart notifications is off, writing nothing else', async () => {
    await open('/settings/notifications');
    fireEvent.click(switchIn('notifications', 'Smart notifications'));
    expect(within(content('notifications')).queryByText('Primary')).toBeNull();
    expect(within(content('notifications')).queryByText('VIP Senders')).toBeNull();
    await waitFor(() => expect(writes).toEqual([['smart_notifications', 'false']]));
  });

  it('stores an empty set when every category is deselected', async () => {
    await open('/settings/notifications');
    fireEvent.click(within(content('notifications')).getByRole('button', { name: 'Primary' }));
    await waitFor(() => expect(writes).toEqual([['notify_categories', '']]));
  });

  it('adds a VIP trimmed and shows it lower-cased', async () => {
    await open('/settings/notifications');
    const field = within(content('notifications')).getByLabelText('VIP sender address');
    fireEvent.change(field, { target: { value: '  Boss@Example.TEST ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await within(content('notifications')).findByText('boss@example.test');
    expect(vip.addVipSender).toHaveBeenCalledWith('acc-1', 'Boss@Example.TEST');
    expect((field as HTMLInputElement).value).toBe('');
  });
});

describe('general tab', () => {
  it('leaves launch at login off and logs when turning it on fails', async () => {
    autostart.enable.mockRejectedValueOnce(new Error('not a folder'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await open('/settings/general');
    const sw = switchIn('general', 'Launch at login');
    await act(async () => {
      fireEvent.click(sw);
    });
    await waitFor(() => expect(logged).toHaveBeenCalledWith('Failed to toggle autostart:', expect.any(Error)));
    expect(sw.getAttribute('aria-checked')).toBe('false');
    logged.mockRestore();
  });

  it('turns launch at login on only after the facility agreed', async () => {
    await open('/settings/general');
    const sw = switchIn('general', 'Launch at login');
    await act(async () => {
      fireEvent.click(sw);
    });
    expect(autostart.enable).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(sw.getAttribute('aria-checked')).toBe('true'));
  });

  it('offers reset only once the sidebar list differs from the default', async () => {
    await open('/settings/general');
    const general = within(content('general'));
    expect(general.queryByText('Reset to defaults')).toBeNull();
    fireEvent.click(general.getByRole('switch', { name: 'Spam' }));
    const saved = useUiStore.getState().sidebarNavConfig!;
    expect(saved).toHaveLength(15);
    expect(saved.find((e) => e.id === 'spam')?.visible).toBe(false);
    fireEvent.click(general.getByText('Reset to defaults'));
    expect(useUiStore.getState().sidebarNavConfig!.every((e) => e.visible)).toBe(true);
    expect(useUiStore.getState().sidebarNavConfig).toHaveLength(15);
    expect(general.queryByText('Reset to defaults')).toBeNull();
  });

  it('keeps the inbox shown but lets it move', async () => {
    await open('/settings/general');
    const general = within(content('general'));
    const inboxSwitch = general.getByRole('switch', { name: 'Inbox' }) as HTMLButtonElement;
    expect(inboxSwitch.disabled).toBe(true);
    expect(inboxSwitch.title).toBe('Inbox is always visible');
    fireEvent.click(general.getByRole('button', { name: 'Move down Inbox' }));
    expect(useUiStore.getState().sidebarNavConfig!.slice(0, 2).map((e) => e.id)).toEqual(['starred', 'inbox']);
  });

  it('keeps a change made while the load still runs', async () => {
    await open('/settings/general');
    const sw = switchIn('general', 'Block remote images');
    fireEvent.click(sw);
    expect(sw.getAttribute('aria-checked')).toBe('false');
    await act(async () => release());
    await within(content('general')).findByText('5.1 MB used');
    expect(sw.getAttribute('aria-checked')).toBe('false');
  });

  it('shows the cache size once computed and 0 MB after clearing', async () => {
    await open('/settings/general');
    const general = within(content('general'));
    expect(general.getByText('Calculating...')).toBeTruthy();
    await act(async () => release());
    await general.findByText('5.1 MB used');
    await act(async () => {
      fireEvent.click(general.getByRole('button', { name: 'Clear Cache' }));
    });
    await general.findByText('0 MB used');
    expect(cache.clearAllCache).toHaveBeenCalledTimes(1);
  });
});

describe('settings selects', () => {
  const written = (key: string) => () => writes.filter(([k]) => k === key).pop()?.[1];
  // The render between the web view's "input" and "change" is one a store
  // change starts, as a host answer landing at that moment does.
  it.each<[tab: string, label: string, choice: string, held: () => string | undefined]>([
    ['general', 'Theme', 'dark', () => useUiStore.getState().theme],
    ['general', 'Reading pane', 'bottom', () => useUiStore.getState().readingPanePosition],
    ['composing', 'Undo send delay', '30', written('undo_send_delay_seconds')],
    ['composing', 'Mark as read', 'manual', () => useUiStore.getState().markAsReadBehavior],
  ])('%s: %s keeps the choice when a render lands between input and change', async (tab, label, choice, held) => {
    await open(`/settings/${tab}`);
    const select = within(content(tab)).getByRole('combobox', { name: label }) as HTMLSelectElement;
    chooseAsWebView(select, choice, () => useUiStore.setState({}));
    expect(select.value).toBe(choice);
    await waitFor(() => expect(held()).toBe(choice));
  });
});
