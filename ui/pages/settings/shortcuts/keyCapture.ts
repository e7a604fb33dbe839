// What a key press means while a shortcut button is capturing: keep going
// (a modifier on its own) or the finished key text. Two dialects: the key
// map's ("Ctrl+Shift+A", bare "e") and the system accelerator's
// ("CmdOrCtrl+Shift+M").
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export type CaptureDialect = 'key-map' | 'accelerator';

// The keys that only qualify another key. AltGraph and the Super family are
// held like modifiers too; taking them as the key would bind a press no one
// can make on its own.
const MODIFIER_KEYS: ReadonlySet<string> = new Set([
  'Control',
  'Shift',
  'Alt',
  'Meta',
  'AltGraph',
  'OS',
  'Super',
  'Hyper',
]);

export function isModifierKey(key: string): boolean {
  return MODIFIER_KEYS.has(key);
}

// null: the capture goes on. Ctrl and the Command key both count as the one
// control modifier, written once.
export function capturedKeyText(press: KeyPress, dialect: CaptureDialect): string | null {
  if (press.key === '' || isModifierKey(press.key)) return null;
  const parts: string[] = [];
  if (press.ctrlKey || press.metaKey) parts.push(dialect === 'accelerator' ? 'CmdOrCtrl' : 'Ctrl');
  if (press.altKey) parts.push('Alt');
  if (press.shiftKey) parts.push('Shift');
  const single = [...press.key].length === 1;
  // The key map keeps a bare key as the browser reports it ("e", "#"), so it
  // matches the press that typed it; with a modifier, and always for the
  // system's accelerators, a character is written in upper case.
  const upper = dialect === 'accelerator' || parts.length > 0;
  parts.push(single && upper ? press.key.toUpperCase() : press.key);
  return parts.join('+');
}
