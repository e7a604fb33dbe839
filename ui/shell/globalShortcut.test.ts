import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from './invoke';
import { GLOBAL_SHORTCUT_EVENT, isRegistered, register, unregister, unregisterAll } from './globalShortcut';

type Dispatch = (name: string, payloadJson: string) => void;
const dispatch = (name: string, payload: unknown) =>
  (globalThis as unknown as { __orvalixDispatch: Dispatch }).__orvalixDispatch(name, JSON.stringify(payload));

// A native side that holds combinations and refuses one another program has.
function fakeShell(taken: string[] = []) {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const held = new Set<string>();
  const restore = setTransport({
    async call(command, args) {
      calls.push({ command, args });
      const shortcuts = (args.shortcuts as string[] | undefined) ?? [];
      if (command === 'global-shortcut:register') {
        const busy = shortcuts.find((s) => taken.includes(s));
        if (busy) throw new Error(`The shortcut ${busy} is already taken by another program`);
        shortcuts.forEach((s) => held.add(s));
      }
      if (command === 'global-shortcut:unregister') shortcuts.forEach((s) => held.delete(s));
      if (command === 'global-shortcut:unregister_all') held.clear();
      if (command === 'global-shortcut:is_registered') return held.has(args.shortcut as string);
      return null;
    },
  });
  return { calls, restore };
}

describe('global shortcut binding', () => {
  let restore: (() => void) | undefined;
  afterEach(async () => {
    await unregisterAll();
    restore?.();
  });

  it('calls the handler of the pressed shortcut only', async () => {
    const shell = fakeShell();
    restore = shell.restore;
    const compose: string[] = [];
    const other: string[] = [];
    await register('CmdOrCtrl+Shift+M', (e) => compose.push(e.shortcut));
    await register(['Ctrl+Alt+K'], (e) => other.push(e.shortcut));

    dispatch(GLOBAL_SHORTCUT_EVENT, { shortcut: 'CmdOrCtrl+Shift+M', state: 'Pressed' });

    expect(compose).toEqual(['CmdOrCtrl+Shift+M']);
    expect(other).toEqual([]);
    expect(shell.calls[0]).toEqual({ command: 'global-shortcut:register', args: { shortcuts: ['CmdOrCtrl+Shift+M'] } });
    expect(await isRegistered('CmdOrCtrl+Shift+M')).toBe(true);
  });

  it('keeps no handler for a refused or unregistered shortcut', async () => {
    restore = fakeShell(['Ctrl+Alt+K']).restore;
    const got: string[] = [];
    await expect(register('Ctrl+Alt+K', (e) => got.push(e.shortcut))).rejects.toBe(
      'The shortcut Ctrl+Alt+K is already taken by another program',
    );
    await register('Ctrl+F9', (e) => got.push(e.shortcut));
    await unregister('Ctrl+F9');

    dispatch(GLOBAL_SHORTCUT_EVENT, { shortcut: 'Ctrl+Alt+K', state: 'Pressed' });
    dispatch(GLOBAL_SHORTCUT_EVENT, { shortcut: 'Ctrl+F9', state: 'Pressed' });

    expect(got).toEqual([]);
    expect(await isRegistered('Ctrl+F9')).toBe(false);
  });
});
