import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../store/settings', () => ({ getSetting: async () => null, setSetting: async () => {} }));

const { createNotifier } = await import('./notifications');
import { parseNotifyCategories, shouldNotify } from './shouldNotify';
import type { NotifierDeps } from './notifications';

function notifier(settings: Record<string, string> = {}, permission: NotificationPermission = 'granted') {
  const sent: unknown[] = [];
  const acts: unknown[][] = [];
  let onAction: ((e: { id: number; actionId: string; extra: Record<string, unknown> | null }) => void) | null = null;
  const deps: NotifierDeps = {
    getSetting: async (k) => settings[k] ?? null,
    webPermission: () => permission,
    isPermissionGranted: async () => false,
    requestPermission: async () => {
      acts.push(['requestPermission']);
      return 'denied';
    },
    registerActionTypes: async () => {},
    onAction: async (h) => {
      onAction = h;
      return () => {};
    },
    send: async (o) => void sent.push(o),
    showMainWindow: async () => void acts.push(['show']),
    openComposer: (o) => void acts.push(['compose', o]),
    archiveThread: async (a, t) => void acts.push(['archive', a, t]),
    navigateTo: async (v, o) => void acts.push(['navigate', v, o]),
  };
  return { n: createNotifier(deps), sent, acts, click: (e: Parameters<NonNullable<typeof onAction>>[0]) => onAction?.(e) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('new-mail notifications', () => {
  it('three messages 1 s apart give one "3 new emails" 2 s after the third, without actions', async () => {
    const { n, sent } = notifier();
    await n.initNotifications();
    for (const id of ['t1', 't2', 't3']) {
      n.notifyNewMail('Ann', `s ${id}`, id, 'acc', 'ann@x.org');
      vi.advanceTimersByTime(1000);
    }
    expect(sent).toEqual([]);
    vi.advanceTimersByTime(1000);
    expect(sent).toEqual([{ title: 'Orvalix', body: '3 new emails', actionTypeId: 'default', extra: {} }]);
  });

  it('one message with an empty subject reads "(No subject)" and carries its own thread', async () => {
    const { n, sent } = notifier();
    await n.initNotifications();
    n.notifyNewMail('Ann', '', 't1', 'acc', 'ann@x.org');
    vi.advanceTimersByTime(2000);
    expect(sent).toEqual([
      { title: 'Ann', body: '(No subject)', actionTypeId: 'email', extra: { threadId: 't1', accountId: 'acc', fromAddress: 'ann@x.org', subject: '' } },
    ]);
  });

  it.each([
    [{ notifications_enabled: 'false' }, 'granted' as const, []],
    [{}, 'denied' as const, []],
    [{}, 'default' as const, [['requestPermission']]],
  ])('settings %j with permission %s show nothing', async (settings, permission, acts) => {
    const r = notifier(settings, permission);
    r.n.notifyNewMail('before init', 's', 't0', 'acc');
    await r.n.initNotifications();
    r.n.notifyNewMail('Ann', 's', 't1', 'acc');
    r.n.notifyFollowUp('s', 't1', 'acc');
    vi.advanceTimersByTime(5000);
    expect([r.sent, r.acts]).toEqual([[], acts]);
  });

  it('an action acts on the notification clicked, not the latest', async () => {
    const { n, click, acts } = notifier();
    await n.initNotifications();
    n.notifyNewMail('Ann', 'first', 't1', 'acc1', 'ann@x.org');
    vi.advanceTimersByTime(2000);
    n.notifyFollowUp('later', 't9', 'acc2');
    await n.handleAction({ id: 1, actionId: 'reply', extra: { threadId: 't1', accountId: 'acc1', fromAddress: 'ann@x.org', subject: 'first' } });
    await n.handleAction({ id: 1, actionId: 'archive', extra: { threadId: 't1', accountId: 'acc1' } });
    // The click arrives through the action event the module listens to.
    click({ id: 2, actionId: 'default', extra: {} });
    await vi.runAllTimersAsync();
    expect(acts).toEqual([
      ['show'],
      ['compose', { mode: 'reply', to: ['ann@x.org'], subject: 'Re: first', threadId: 't1' }],
      ['archive', 'acc1', 't1'],
      ['show'],
    ]);
  });
});

describe('shouldNotify', () => {
  const cats = parseNotifyCategories('Primary, Updates,');
  const vips = new Set(['boss@x.org']);
  it.each([
    [true, 'Promotions', ' Boss@X.org ', true],
    [true, 'Promotions', 'other@x.org', false],
    [true, null, 'other@x.org', true],
    [true, 'Updates', null, true],
    [false, 'Promotions', 'other@x.org', true],
  ])('smart %s, category %s, sender %s: %s', (smart, category, from, expected) => {
    expect(shouldNotify(smart, cats, vips, category, from)).toBe(expected);
  });

  it('a missing categories row means Primary only', () => {
    expect([...parseNotifyCategories(null)]).toEqual(['Primary']);
  });
});
