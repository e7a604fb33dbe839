import { describe, expect, it, vi } from 'vitest';

import { installTestHooks, TEST_HOOKS_PROPERTY, type TestHooks } from './testHooks';

function fakeWindow(webdriver: boolean): Window {
  return { navigator: { webdriver } } as unknown as Window;
}

const hooks: TestHooks = { notifyNewMail: vi.fn(), openThreadWindow: vi.fn(async () => {}) };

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
