import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createKeyHandler, isTypingTarget, type KeyboardEventLike } from './keyHandler';
import { matchesKeyCombo, parseKeyMap } from './keyMatch';
import { getDefaultKeyMap, type KeyMap } from './shortcuts';

function key(k: string, mods: Partial<KeyboardEventLike> = {}): KeyboardEventLike & { prevented: boolean } {
  const e = {
    key: k,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    target: null as EventTarget | null,
    prevented: false,
    preventDefault() {
      e.prevented = true;
    },
    ...mods,
  };
  return e;
}

const field = (tagName: string, editable = false) => ({ tagName, isContentEditable: editable }) as unknown as EventTarget;

function setup(keyMap: KeyMap = getDefaultKeyMap(), arrows = true) {
  const ran: string[] = [];
  const raised: string[] = [];
  let menuOpen = false;
  const handler = createKeyHandler({
    getKeyMap: () => keyMap,
    isContextMenuOpen: () => menuOpen,
    closeContextMenu: () => {
      menuOpen = false;
      raised.push('menu-closed');
    },
    runAction: (id) => ran.push(id),
    raise: (name) => raised.push(name),
    arrowsMoveInList: () => arrows,
  });
  return { handler, ran, raised, openMenu: () => (menuOpen = true) };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('key sequences', () => {
  it('"g" then "i" within a second goes to the inbox; after a pause "i" is a key of its own', () => {
    const { handler, ran } = setup();
    handler.handle(key('g'));
    vi.advanceTimersByTime(900);
    handler.handle(key('i'));
    expect(ran).toEqual(['nav.goInbox']);
    handler.handle(key('g'));
    vi.advanceTimersByTime(1001);
    handler.handle(key('i'));
    expect(ran).toEqual(['nav.goInbox', 'app.askInbox']);
  });

  it('"g" then a key that ends no sequence runs that key alone', () => {
    const { handler, ran } = setup();
    handler.handle(key('g'));
    handler.handle(key('e'));
    expect(ran).toEqual(['action.archive']);
  });

  it('a custom sequence matches on both of its keys', () => {
    const { handler, ran } = setup({ ...getDefaultKeyMap(), 'nav.goSent': 'h then t' });
    handler.handle(key('g'));
    handler.handle(key('t'));
    expect(ran).toEqual(['action.createTaskFromEmail']);
    handler.handle(key('h'));
    handler.handle(key('t'));
    expect(ran).toEqual(['action.createTaskFromEmail', 'nav.goSent']);
  });
});

describe('typing and special keys', () => {
  it.each([
    ['INPUT', false],
    ['TEXTAREA', false],
    ['SELECT', false],
    ['DIV', true],
  ])('single keys are left to a focused %s (editable %s)', (tag, editable) => {
    const { handler, ran } = setup();
    const e = key('c', { target: field(tag, editable) });
    handler.handle(e);
    expect(ran).toEqual([]);
    expect(e.prevented).toBe(false);
    expect(isTypingTarget(field(tag, editable))).toBe(true);
  });

  it('Control and A selects the text of a field, and all threads elsewhere', () => {
    const { handler, ran } = setup();
    const inField = key('a', { ctrlKey: true, target: field('INPUT') });
    handler.handle(inField);
    expect([ran, inField.prevented]).toEqual([[], false]);
    const outside = key('a', { ctrlKey: true });
    handler.handle(outside);
    expect([ran, outside.prevented]).toEqual([['action.selectAll'], true]);
  });

  it('Control combinations run while typing', () => {
    const { handler, ran } = setup();
    handler.handle(key('E', { ctrlKey: true, shiftKey: true, target: field('TEXTAREA') }));
    expect(ran).toEqual(['app.toggleSidebar']);
  });

  it.each([
    ['/', true],
    ['Ctrl+K', true],
    [undefined, true],
    ['p', false],
  ])('Control and K with the palette on %s opens it: %s', (binding, opens) => {
    const map = getDefaultKeyMap();
    if (binding === undefined) delete map['app.commandPalette'];
    else map['app.commandPalette'] = binding;
    const { handler, raised, ran } = setup(map);
    handler.handle(key('k', { ctrlKey: true }));
    // Bound to Control and K, the key runs the palette's own action.
    expect(raised.includes('tamsel-toggle-command-palette') || ran.includes('app.commandPalette')).toBe(opens);
  });

  it('F5 never reloads, and runs only what is bound to it', () => {
    const moved = setup({ ...getDefaultKeyMap(), 'app.syncFolder': 'F6' });
    const e = key('F5', { target: field('INPUT') });
    moved.handler.handle(e);
    expect([moved.ran, e.prevented]).toEqual([[], true]);
    const normal = setup();
    normal.handler.handle(key('F5', { target: field('INPUT') }));
    expect(normal.ran).toEqual(['app.syncFolder']);
  });

  it.each([
    ['#', 'action.delete'],
    ['!', 'action.spam'],
    ['?', 'app.help'],
    ['Backspace', 'action.delete'],
    ['Delete', 'action.delete'],
  ])('"%s" runs %s', (k, id) => {
    const { handler, ran } = setup();
    handler.handle(key(k));
    expect(ran).toEqual([id]);
  });

  it('arrows move in the list only where the list owns them', () => {
    const inList = setup(getDefaultKeyMap(), true);
    inList.handler.handle(key('ArrowDown'));
    inList.handler.handle(key('ArrowUp'));
    expect(inList.ran).toEqual(['nav.next', 'nav.prev']);
    const elsewhere = setup(getDefaultKeyMap(), false);
    elsewhere.handler.handle(key('ArrowDown'));
    expect(elsewhere.ran).toEqual(['nav.msgNext']);
  });

  it('Escape closes an open context menu and nothing else', () => {
    const { handler, ran, raised, openMenu } = setup();
    openMenu();
    handler.handle(key('Escape'));
    expect([ran, raised]).toEqual([[], ['menu-closed']]);
  });
});

describe('bindings', () => {
  it.each([
    ['Ctrl+Shift+A', { key: 'A', ctrlKey: true, shiftKey: true }, true],
    ['Ctrl+Shift+A', { key: 'a', metaKey: true, shiftKey: true }, true],
    ['Ctrl+Shift+A', { key: 'a', ctrlKey: true }, false],
    ['Ctrl+A', { key: 'a', ctrlKey: true, altKey: true }, false],
    ['Ctrl+Enter', { key: 'Enter', ctrlKey: true }, true],
  ])('%s against %j: %s', (binding, e, fits) => {
    expect(matchesKeyCombo(binding, { ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...e })).toBe(fits);
  });

  it('a Shift binding without Control is a single key no event reports', () => {
    const { handler, ran } = setup({ ...getDefaultKeyMap(), 'action.archive': 'Shift+E' });
    handler.handle(key('E', { shiftKey: true }));
    handler.handle(key('e'));
    expect(ran).toEqual([]);
  });

  it('a clash is named, the later single key wins, the earlier combination wins', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const parsed = parseKeyMap({ a: 'x', b: 'x', c: 'Ctrl+Q', d: 'Ctrl+Q' });
    expect(parsed.singles.get('x')).toBe('b');
    expect(parsed.combos[0]).toEqual(['c', 'Ctrl+Q']);
    expect(warn).toHaveBeenCalledWith('Shortcut "x" is bound to a, b');
    warn.mockRestore();
  });
});
