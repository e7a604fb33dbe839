// @vitest-environment jsdom
import { createMemoryHistory, Outlet } from '@tanstack/react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../store/settings', () => ({ setSetting: vi.fn(async () => {}) }));

const { createAppRouter } = await import('./routeTree');
const nav = await import('./navigation');

let router: ReturnType<typeof createAppRouter>;

async function start(at: string) {
  router = createAppRouter(createMemoryHistory({ initialEntries: [at] }), () => <Outlet />);
  nav.setNavigationRouter(router);
  await router.load();
}

const here = () => ({ path: router.state.location.pathname, search: router.state.location.search as Record<string, unknown> });

beforeEach(() => nav.setNavigationRouter(null));

describe('route table', () => {
  it.each([
    ['/', '/mail/inbox'],
    ['/settings', '/settings/general'],
    ['/help', '/help/getting-started'],
    ['/mail/sent/thread/t1', '/mail/sent/thread/t1'],
    ['/smart-folder/sf1', '/smart-folder/sf1'],
    ['/backup', '/backup'],
  ])('%s ends on %s', async (from, to) => {
    await start(from);
    expect(here().path).toBe(to);
  });

  it.each([
    ['/mail/inbox?category=Spam&q=', {}],
    ['/mail/inbox?category=Updates&q=invoice&page=2', { category: 'Updates', q: 'invoice' }],
    ['/label/L1?q=123', { q: '123' }],
    ['/smart-folder/S1?category=Primary', { category: 'Primary' }],
  ])('search of %s is %j', async (from, search) => {
    await start(from);
    expect(router.state.matches.at(-1)?.search).toEqual(search);
  });
});

describe('current view', () => {
  it.each([
    ['/mail/starred', 'starred', null],
    ['/mail/inbox/thread/t9', 'inbox', 't9'],
    ['/label/Label_7/thread/t2', 'Label_7', 't2'],
    ['/smart-folder/abc', 'smart-folder:abc', null],
    ['/settings/accounts', 'settings', null],
    ['/tasks', 'tasks', null],
    ['/attachments', 'attachments', null],
    ['/calendar', 'calendar', null],
    ['/help/shortcuts', 'help', null],
    ['/backup', 'backup', null],
    ['/archives', 'archives', null],
    ['/nowhere', 'inbox', null],
  ])('on %s is %s with thread %s', async (path, view, thread) => {
    await start(path);
    expect(nav.getCurrentView()).toBe(view);
    expect(nav.getCurrentThreadId()).toBe(thread);
  });

  it('answers as no route matched without a router', () => {
    expect([nav.getCurrentView(), nav.getCurrentThreadId(), nav.getCurrentCategory()]).toEqual(['inbox', null, 'Primary']);
  });
});

describe('navigation', () => {
  it('carries a label id with "/" through the address and back', async () => {
    await start('/mail/inbox');
    await nav.navigateTo('folder-Receipts/2024');
    expect(here().path).toBe('/label/folder-Receipts%2F2024');
    expect(nav.getCurrentView()).toBe('folder-Receipts/2024');
    await nav.openThread('t/1');
    expect(here().path).toBe('/label/folder-Receipts%2F2024/thread/t%2F1');
    expect(nav.getCurrentThreadId()).toBe('t/1');
    await nav.closeThread();
    expect(here().path).toBe('/label/folder-Receipts%2F2024');
  });

  it('opens a thread in the list shown, keeping its search text', async () => {
    await start('/label/work?q=budget');
    await nav.openThread('t5');
    expect(here()).toEqual({ path: '/label/work/thread/t5', search: { q: 'budget' } });
    await nav.closeThread();
    expect(here()).toEqual({ path: '/label/work', search: { q: 'budget' } });
  });

  it('opens a thread from the settings page under the inbox', async () => {
    await start('/settings/general');
    await nav.openThread('t1');
    expect(here()).toEqual({ path: '/mail/inbox/thread/t1', search: {} });
  });

  it('closeThread off a thread route goes to the inbox', async () => {
    await start('/smart-folder/s1');
    await nav.closeThread();
    expect(here().path).toBe('/mail/inbox');
  });

  it('navigateTo drops the split inbox category unless one is given', async () => {
    await start('/mail/inbox?category=Updates&q=x');
    expect(nav.getCurrentCategory()).toBe('Updates');
    await nav.navigateTo('inbox');
    expect(here()).toEqual({ path: '/mail/inbox', search: {} });
    expect(nav.getCurrentCategory()).toBe('Primary');
    await nav.navigateTo('inbox', { category: 'Social', threadId: 't3' });
    expect(here()).toEqual({ path: '/mail/inbox/thread/t3', search: { category: 'Social' } });
  });

  it.each([
    ['spam', undefined, '/mail/spam'],
    ['settings', undefined, '/settings/general'],
    ['help', undefined, '/help/getting-started'],
    ['archives', undefined, '/archives'],
    ['smart-folder:sf2', 't4', '/smart-folder/sf2/thread/t4'],
    ['Label_3', undefined, '/label/Label_3'],
  ])('navigateTo(%s, thread %s) goes to %s', async (view, threadId, path) => {
    await start('/mail/inbox?q=old');
    await nav.navigateTo(view, { threadId, category: 'Social' });
    expect(here().path).toBe(path);
    expect(here().search).toEqual(path.startsWith('/mail/') ? { category: 'Social' } : {});
  });

  it('openSettings and openHelp default their tab and topic', async () => {
    await start('/mail/inbox');
    await nav.openSettings();
    expect(here().path).toBe('/settings/general');
    await nav.openSettings('accounts');
    expect(here().path).toBe('/settings/accounts');
    await nav.openHelp();
    expect(here().path).toBe('/help/getting-started');
  });
});
