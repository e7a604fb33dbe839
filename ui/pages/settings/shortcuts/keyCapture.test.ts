import { describe, expect, it } from 'vitest';

import { capturedKeyText, type CaptureDialect, type KeyPress } from './keyCapture';

const press = (key: string, mods: Partial<Omit<KeyPress, 'key'>> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('key capture', () => {
  const rows: [string, KeyPress, CaptureDialect, string | null][] = [
    ['Shift alone keeps capturing', press('Shift', { shiftKey: true }), 'key-map', null],
    ['Control alone keeps capturing', press('Control', { ctrlKey: true }), 'accelerator', null],
    ['Meta alone keeps capturing', press('Meta', { metaKey: true }), 'key-map', null],
    ['AltGraph alone keeps capturing', press('AltGraph'), 'key-map', null],
    ['Shift then a', press('a', { shiftKey: true }), 'key-map', 'Shift+A'],
    ['browser reports shifted letter', press('A', { shiftKey: true }), 'key-map', 'Shift+A'],
    ['bare letter stays lower case', press('x'), 'key-map', 'x'],
    ['bare symbol as reported', press('#'), 'key-map', '#'],
    ['bare named key as reported', press('F5'), 'key-map', 'F5'],
    ['Ctrl and Command write Ctrl once', press('k', { ctrlKey: true, metaKey: true }), 'key-map', 'Ctrl+K'],
    ['Command alone counts as Ctrl', press('k', { metaKey: true }), 'key-map', 'Ctrl+K'],
    ['modifier order is Ctrl, Alt, Shift', press('z', { shiftKey: true, altKey: true, ctrlKey: true }), 'key-map', 'Ctrl+Alt+Shift+Z'],
    ['named key with modifier keeps its name', press('Enter', { ctrlKey: true }), 'key-map', 'Ctrl+Enter'],
    ['named arrow with modifier', press('ArrowUp', { altKey: true }), 'key-map', 'Alt+ArrowUp'],
    ['accelerator: CmdOrCtrl first', press('m', { ctrlKey: true, shiftKey: true }), 'accelerator', 'CmdOrCtrl+Shift+M'],
    ['accelerator: Command and Ctrl once', press('m', { ctrlKey: true, metaKey: true }), 'accelerator', 'CmdOrCtrl+M'],
    ['accelerator: bare character upper case', press('q'), 'accelerator', 'Q'],
    ['accelerator: named key as reported', press('F9', { altKey: true }), 'accelerator', 'Alt+F9'],
    ['empty key keeps capturing', press(''), 'key-map', null],
  ];
  it.each(rows)('%s', (_name, p, dialect, expected) => {
    expect(capturedKeyText(p, dialect)).toBe(expected);
  });
});
