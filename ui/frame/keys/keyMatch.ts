// Reading bindings: which keyboard event fits which binding, and the key map
// split into the three tables the key handler looks keys up in.
import type { KeyMap } from './shortcuts';

export const SEQUENCE_SEPARATOR = ' then ';

export interface KeyEventLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function isModifierCombo(binding: string): boolean {
  return binding.includes('+') && (binding.includes('Ctrl') || binding.includes('Cmd'));
}

export function matchesKeyCombo(binding: string, e: KeyEventLike): boolean {
  const parts = binding.split('+');
  const key = parts[parts.length - 1];
  const mods = new Set(parts.slice(0, -1));
  const wantsCtrl = mods.has('Ctrl') || mods.has('Cmd');
  if ((e.ctrlKey || e.metaKey) !== wantsCtrl) return false;
  if (e.shiftKey !== mods.has('Shift')) return false;
  if (e.altKey !== mods.has('Alt')) return false;
  if (key.length === 1) return e.key.toLowerCase() === key.toLowerCase();
  return e.key === key;
}

export interface ParsedKeyMap {
  singles: Map<string, string>;
  // First key, then second key, to action id.
  sequences: Map<string, Map<string, string>>;
  combos: [actionId: string, binding: string][];
  // Bindings held by more than one action: [binding, the actions in key-map order].
  clashes: [binding: string, actionIds: string[]][];
}

function parse(keyMap: KeyMap): ParsedKeyMap {
  const singles = new Map<string, string>();
  const sequences = new Map<string, Map<string, string>>();
  const combos: [string, string][] = [];
  const holders = new Map<string, string[]>();
  for (const [id, binding] of Object.entries(keyMap)) {
    if (typeof binding !== 'string' || binding === '') continue;
    holders.set(binding, [...(holders.get(binding) ?? []), id]);
    const at = binding.indexOf(SEQUENCE_SEPARATOR);
    if (at >= 0) {
      // Both keys count: "g then i" and "h then i" are different bindings.
      const first = binding.slice(0, at).trim();
      const second = binding.slice(at + SEQUENCE_SEPARATOR.length).trim();
      if (first === '' || second === '') continue;
      const seconds = sequences.get(first) ?? new Map<string, string>();
      seconds.set(second, id);
      sequences.set(first, seconds);
    }
    else if (isModifierCombo(binding)) combos.push([id, binding]);
    else singles.set(binding, id);
  }
  const clashes = [...holders].filter(([, ids]) => ids.length > 1);
  return { singles, sequences, combos, clashes };
}

let cachedFor: KeyMap | null = null;
let cached: ParsedKeyMap | null = null;

// Later holders win for single keys and sequences (the map's set), the
// earlier for combinations (the first match in order). A clash is named once
// per key map, so a user who bound one key twice can tell why one is dead.
export function parseKeyMap(keyMap: KeyMap): ParsedKeyMap {
  if (cachedFor === keyMap && cached) return cached;
  cached = parse(keyMap);
  cachedFor = keyMap;
  for (const [binding, ids] of cached.clashes) console.warn(`Shortcut "${binding}" is bound to ${ids.join(', ')}`);
  return cached;
}
