import { afterEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../../shell/invoke';

const settings = new Map<string, string>();
vi.mock('../../store/settings', () => ({
  getSetting: async (k: string) => settings.get(k) ?? null,
  setSetting: async (k: string, v: string) => void settings.set(k, v),
}));

const { getGlobalComposeShortcut, registerGlobalComposeShortcut, setGlobalComposeShortcut, unregisterGlobalComposeShortcut } = await import('./globalCompose');

function fakeShell(taken: string[]) {
  const held = new Set<string>();
  const restore = setTransport({
    async call(command, args) {
      const list = (args.shortcuts as string[] | undefined) ?? [];
      if (command === 'global-shortcut:register') {
        if (list.some((s) => taken.includes(s) || held.has(s))) throw new Error('taken');
        list.forEach((s) => held.add(s));
      }
      if (command === 'global-shortcut:unregister') list.forEach((s) => held.delete(s));
      if (command === 'global-shortcut:is_registered') return held.has(args.shortcut as string);
      return null;
    },
  });
  return { held, restore };
}

describe('global compose shortcut', () => {
  let restore = () => {};
  afterEach(async () => {
    await unregisterGlobalComposeShortcut();
    restore();
    settings.clear();
  });

  it('registers the default, and takes over one this program holds already', async () => {
    const shell = fakeShell([]);
    restore = shell.restore;
    shell.held.add('CmdOrCtrl+Shift+M');
    await registerGlobalComposeShortcut();
    expect(getGlobalComposeShortcut()).toBe('CmdOrCtrl+Shift+M');
    expect([...shell.held]).toEqual(['CmdOrCtrl+Shift+M']);
  });

  it('a failed change puts the previous shortcut back and keeps the setting', async () => {
    const shell = fakeShell(['Ctrl+Alt+X']);
    restore = shell.restore;
    await registerGlobalComposeShortcut();
    await expect(setGlobalComposeShortcut('Ctrl+Alt+X')).rejects.toBe('taken');
    expect([...shell.held]).toEqual(['CmdOrCtrl+Shift+M']);
    expect(getGlobalComposeShortcut()).toBe('CmdOrCtrl+Shift+M');
    expect(settings.has('global_compose_shortcut')).toBe(false);
    await setGlobalComposeShortcut('Ctrl+Alt+Y');
    expect([...shell.held, settings.get('global_compose_shortcut')]).toEqual(['Ctrl+Alt+Y', 'Ctrl+Alt+Y']);
  });
});
