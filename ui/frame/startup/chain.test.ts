import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../store/settings', () => ({ setSetting: vi.fn(async () => {}) }));

const { runStartupChain } = await import('./chain');
const { useTaskStore } = await import('../stores/taskStore');
const { useUiStore } = await import('../stores/uiStore');
const { accountRow, fakeServices } = await import('./testing/fakeServices');

afterEach(() => vi.restoreAllMocks());

describe('start-up chain', () => {
  it('runs every step in order with two accounts, CalDAV skipped for aliases', async () => {
    const rows = [accountRow('a'), accountRow('b', { provider: 'caldav' }), accountRow('c', { is_active: 0 })];
    const { services, jobs, calls } = fakeServices(rows, { active_account_id: 'b', font_size: 'large' });
    await runStartupChain(services, jobs);
    expect(calls).toEqual([
      'runMigrations',
      'loadKeyMap',
      'getAllAccounts',
      'setAccounts(a,b,c;b)',
      'initializeClients',
      'getGmailClient(a)',
      'syncSendAsAliases(a)',
      'startBackgroundSync(a,b)',
      'startSnoozeChecker',
      'startScheduledSendChecker',
      'startFollowUpChecker',
      'startBundleChecker',
      'startQueueProcessor',
      'startAttachmentPreCache',
      'initNotifications',
      'registerGlobalComposeShortcut',
      'initMailtoListeners',
      'updateUnreadBadge',
      'getIncompleteTaskCount(b)',
      'startUpdateChecker',
      'startBackupScheduler',
    ]);
    expect(useUiStore.getState().fontScale).toBe('large');
    expect(useTaskStore.getState().incompleteCount).toBe(7);
  });

  it('without accounts starts no sync and asks no task count, yet starts the rest', async () => {
    const { services, jobs, calls } = fakeServices();
    await runStartupChain(services, jobs);
    expect(calls.some((c) => c.startsWith('startBackgroundSync') || c.startsWith('getIncompleteTaskCount'))).toBe(false);
    expect(calls).toContain('startSnoozeChecker');
    expect(calls).toContain('initMailtoListeners');
    expect(calls.at(-1)).toBe('startBackupScheduler');
  });

  it('stops at a migration failure and reports it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { services, jobs, calls } = fakeServices([accountRow('a')]);
    services.runMigrations = async () => {
      throw new Error('disk I/O error');
    };
    const result = await runStartupChain(services, jobs);
    expect((result.migrationError as Error).message).toBe('disk I/O error');
    expect(calls).toEqual([]);
    expect(log).toHaveBeenCalledWith('Failed to initialize:', expect.any(Error));
  });

  it('logs a failing later step and goes on with the next ones', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { services, jobs, calls } = fakeServices([accountRow('a')]);
    services.loadKeyMap = async () => {
      throw new Error('bad key map');
    };
    services.initNotifications = async () => {
      throw new Error('no bus');
    };
    const result = await runStartupChain(services, jobs);
    expect(log.mock.calls.map((c) => [c[0], (c[1] as Error).message])).toEqual([
      ['Failed to initialize:', 'bad key map'],
      ['Failed to initialize:', 'no bus'],
    ]);
    expect(calls).toContain('startBackgroundSync(a)');
    expect(calls).toContain('startQueueProcessor');
    expect(calls.at(-1)).toBe('startBackupScheduler');
    expect(result.mailtoUnlisten).toBeTypeOf('function');
  });

  it('warns for one account whose aliases fail and goes on with the next', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { services, jobs, calls } = fakeServices([accountRow('a'), accountRow('b')]);
    services.getGmailClient = async (id) => {
      if (id === 'a') throw new Error('no client');
      return {};
    };
    await runStartupChain(services, jobs);
    expect(warn).toHaveBeenCalledWith('Failed to fetch send-as aliases for a:', expect.any(Error));
    expect(calls).toContain('syncSendAsAliases(b)');
  });
});

describe('after an account is added', () => {
  it('makes the first account active, syncs the newest, and restarts the timer without an immediate run', async () => {
    const { afterAccountAdded } = await import('./accountAdded');
    const { services, calls } = fakeServices([accountRow('a'), accountRow('b'), accountRow('new')]);
    services.setAccounts([], null);
    calls.length = 0;
    await afterAccountAdded(services);
    await Promise.resolve();
    expect(calls.slice(0, 3)).toEqual(['getAllAccounts', 'setAccounts(a,b,new;)', 'initializeClients']);
    expect(services.getActiveAccountId()).toBe('a');
    expect(calls).toContain('syncAccount(["new"])');
    expect(calls).toContain('startBackgroundSync(a,b,new;skip)');
  });

  it.each<[provider: string, aliasesFetched: boolean]>([
    ['gmail_api', true],
    ['imap', false],
    ['caldav', false],
  ])('the newest account of kind %s: send-as aliases fetched %s', async (provider, aliasesFetched) => {
    const { afterAccountAdded } = await import('./accountAdded');
    const { services, calls } = fakeServices([accountRow('a'), accountRow('new', { provider })]);
    await afterAccountAdded(services);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.some((c) => c.startsWith('syncSendAsAliases'))).toBe(aliasesFetched);
    expect(calls.some((c) => c.startsWith('getGmailClient'))).toBe(aliasesFetched);
    expect(calls).toContain('syncAccount(["new"])');
  });
});
