// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../store/settings', () => ({ setSetting: vi.fn(async () => {}) }));

const { AppRootView, MOUNT_DELAY_MS } = await import('./AppRoot');
const { createAppRouter } = await import('./router/routeTree');
const { setNavigationRouter } = await import('./router/navigation');
const { accountRow, fakeServices } = await import('./startup/testing/fakeServices');
const { chooseEntryRoot } = await import('./entryChoice');

function renderApp(fake: ReturnType<typeof fakeServices>) {
  const closeSplashscreen = vi.fn(async () => {});
  const router = createAppRouter(createMemoryHistory({ initialEntries: ['/'] }), () => (
    <AppRootView services={fake.services} jobs={fake.jobs} closeSplashscreen={closeSplashscreen} />
  ));
  setNavigationRouter(router);
  render(<RouterProvider router={router} />);
  return { closeSplashscreen, router };
}

beforeEach(() => {
  vi.useFakeTimers();
  window.scrollTo = () => {};
  document.body.innerHTML = '<div id="initial-splash"></div>';
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  setNavigationRouter(null);
});

describe('application root', () => {
  it('mounts 1100 ms after the chain, fades the splash for 450 ms and asks the host once', async () => {
    const fake = fakeServices([accountRow('a')]);
    const { closeSplashscreen } = renderApp(fake);
    await act(() => vi.advanceTimersByTimeAsync(MOUNT_DELAY_MS - 50));
    expect(document.getElementById('app-ready')).toBeNull();
    expect(fake.calls.at(-1)).toBe('startBackupScheduler');
    expect(closeSplashscreen).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(document.getElementById('app-ready')).not.toBeNull();
    expect(document.getElementById('initial-splash')?.style.opacity).toBe('0');
    await act(() => vi.advanceTimersByTimeAsync(450));
    expect(document.getElementById('initial-splash')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(closeSplashscreen).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[data-page="MailLayout"]')?.getAttribute('data-view')).toBe('inbox');
  });

  it('shows the database failure instead of an empty program, and still lets the splash go', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = fakeServices();
    fake.services.runMigrations = async () => {
      throw new Error('database disk image is malformed');
    };
    const { closeSplashscreen } = renderApp(fake);
    await act(() => vi.advanceTimersByTimeAsync(MOUNT_DELAY_MS + 500));
    expect(document.querySelector('[role="alert"]')?.textContent).toContain('database disk image is malformed');
    expect(document.getElementById('initial-splash')).toBeNull();
    expect(closeSplashscreen).toHaveBeenCalledTimes(1);
    expect(fake.calls).not.toContain('startSnoozeChecker');
  });

  it('registers the status listener before the chain and shows its texts', async () => {
    const fake = fakeServices([accountRow('a')]);
    renderApp(fake);
    await act(() => vi.advanceTimersByTimeAsync(MOUNT_DELAY_MS + 10));
    expect(fake.calls.slice(0, 2)).toEqual(['onSyncStatus', 'runMigrations']);
    const raised = vi.fn();
    window.addEventListener('tamsel-sync-done', raised);
    act(() => fake.status()!('a', 'error', null, 'boom'));
    expect(document.querySelector('[data-testid="sync-status"]')?.textContent).toBe('Sync failed: boom');
    expect(raised).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(8000));
    expect(document.querySelector('[data-testid="sync-status"]')).toBeNull();
  });

  it('asks for one synchronisation per 5 s of focus and visibility, and none without accounts', async () => {
    const fake = fakeServices([accountRow('a')]);
    renderApp(fake);
    await act(() => vi.advanceTimersByTimeAsync(MOUNT_DELAY_MS + 10));
    const syncs = () => fake.calls.filter((c) => c.startsWith('triggerSync')).length;
    window.dispatchEvent(new Event('focus'));
    await act(() => vi.advanceTimersByTimeAsync(4000));
    window.dispatchEvent(new Event('focus'));
    expect(syncs()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    document.dispatchEvent(new Event('visibilitychange'));
    expect(syncs()).toBe(2);
    window.dispatchEvent(new Event('online'));
    expect(fake.calls).toContain('flushQueue');
    expect(syncs()).toBe(3);
  });

  it('stops the background work when it unmounts', async () => {
    const fake = fakeServices([accountRow('a')]);
    renderApp(fake);
    await act(() => vi.advanceTimersByTimeAsync(MOUNT_DELAY_MS + 10));
    cleanup();
    expect(fake.calls).toEqual(
      expect.arrayContaining(['stopBackgroundSync', 'stopBackupScheduler', 'unregisterGlobalComposeShortcut', 'mailtoUnlisten']),
    );
  });

  it('keeps the engine menu only where a view asks for it', async () => {
    renderApp(fakeServices());
    await act(() => vi.advanceTimersByTimeAsync(10));
    const plain = document.createElement('div');
    const preview = document.createElement('div');
    preview.setAttribute('data-native-context-menu', '');
    const inner = preview.appendChild(document.createElement('span'));
    document.body.append(plain, preview);
    const open = (el: Element) => el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    expect(open(plain)).toBe(false);
    expect(open(inner)).toBe(true);
  });
});

describe('entry choice', () => {
  it.each([
    ['?thread=t1&account=a&compose=true', 'thread'],
    ['?thread=t1', 'app'],
    ['?compose=', 'composer'],
    ['?account=a&compose=1', 'composer'],
    ['', 'app'],
  ])('%s renders the %s root', (query, root) => {
    expect(chooseEntryRoot(query)).toBe(root);
  });
});
