import { describe, expect, it, vi } from 'vitest';

import type { NewHostedAccount, NewImapAccount } from '../../store/accounts';
import type { FrameServices } from './services';
import { addHostedAccountHook, addImapAccountHook, installTestHooks, TEST_HOOKS_PROPERTY, type TestHooks } from './testHooks';

function fakeWindow(webdriver: boolean): Window {
  return { navigator: { webdriver } } as unknown as Window;
}

const hooks: TestHooks = {
  notifyNewMail: vi.fn(),
  addImapAccount: vi.fn(async () => 'a1'),
  useHostedMailEndpoints: vi.fn(async () => {}),
  addHostedAccount: vi.fn(async () => 'h1'),
};

describe('test hooks', () => {
  it('exist only when the page is driven by automation', () => {
    const normal = fakeWindow(false);
    expect(installTestHooks(normal, hooks)).toBe(false);
    expect(TEST_HOOKS_PROPERTY in normal).toBe(false);

    const driven = fakeWindow(true);
    expect(installTestHooks(driven, hooks)).toBe(true);
    const installed = (driven as unknown as Record<string, TestHooks>)[TEST_HOOKS_PROPERTY];
    installed.notifyNewMail('Ann', 'Hi', 't1', 'a1');
    expect(hooks.notifyNewMail).toHaveBeenCalledWith('Ann', 'Hi', 't1', 'a1');
    // A second start-up of the same page neither throws nor swaps them.
    expect(installTestHooks(driven, { ...hooks, notifyNewMail: vi.fn() })).toBe(true);
    expect((driven as unknown as Record<string, TestHooks>)[TEST_HOOKS_PROPERTY]).toBe(installed);
  });

  it('is not installed without a window', () => {
    expect(installTestHooks(undefined, hooks)).toBe(false);
  });
});

describe('addImapAccount', () => {
  it('stores the account before the frame runs its after-wizard steps, and gives its id', async () => {
    const order: string[] = [];
    const services = {} as FrameServices;
    const insert = vi.fn(async (a: NewImapAccount) => void order.push(`insert ${a.id}`));
    const after = vi.fn(async (s: FrameServices) => void order.push(s === services ? 'after' : 'after, other services'));
    const account = { id: 'imap-1', email: 'me@example.org' } as NewImapAccount;
    expect(await addImapAccountHook(insert, after, services)(account)).toBe('imap-1');
    expect(order).toEqual(['insert imap-1', 'after']);
  });

  it('a refused insert runs nothing further', async () => {
    const after = vi.fn(async () => {});
    const hook = addImapAccountHook(async () => Promise.reject(new Error('UNIQUE constraint failed')), after, {} as FrameServices);
    await expect(hook({ id: 'x' } as NewImapAccount)).rejects.toThrow('UNIQUE');
    expect(after).not.toHaveBeenCalled();
  });
});

describe('addHostedAccount', () => {
  it('stores the account with its client id before the after-wizard steps, and a refused insert runs nothing further', async () => {
    const order: string[] = [];
    const services = {} as FrameServices;
    const after = vi.fn(async () => void order.push('after'));
    const account = { id: 'hosted-1', email: 'me@example.org' } as NewHostedAccount;
    const hook = addHostedAccountHook(async (a, clientId) => void order.push(`insert ${a.id} ${clientId}`), after, services);
    expect(await hook(account, 'cid')).toBe('hosted-1');
    expect(order).toEqual(['insert hosted-1 cid', 'after']);

    const refused = addHostedAccountHook(async () => Promise.reject(new Error('UNIQUE constraint failed')), after, services);
    await expect(refused(account, 'cid')).rejects.toThrow('UNIQUE');
    expect(after).toHaveBeenCalledTimes(1);
  });
});
