// The user's key map and its setting "custom_shortcuts", which holds only
// the bindings that differ from the defaults.
import { create } from 'zustand';

import { getSetting } from '../../store/settings';
import { persistSetting } from '../stores/persist';
import { defaultBinding, getDefaultKeyMap, type KeyMap } from './shortcuts';

export const CUSTOM_SHORTCUTS_KEY = 'custom_shortcuts';

export function customEntries(keyMap: KeyMap): KeyMap {
  return Object.fromEntries(Object.entries(keyMap).filter(([id, binding]) => defaultBinding(id) !== binding));
}

export function saveCustomShortcuts(keyMap: KeyMap): void {
  persistSetting(CUSTOM_SHORTCUTS_KEY, JSON.stringify(customEntries(keyMap)));
}

export interface KeyMapState {
  keyMap: KeyMap;
  loadKeyMap(): Promise<void>;
  setKey(id: string, binding: string): void;
  resetKey(id: string): void;
  resetAll(): void;
}

export const useKeyMapStore = create<KeyMapState>()((set, get) => ({
  keyMap: getDefaultKeyMap(),

  async loadKeyMap() {
    try {
      const text = await getSetting(CUSTOM_SHORTCUTS_KEY);
      if (!text) return;
      const stored: unknown = JSON.parse(text);
      if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return;
      const entries = Object.entries(stored).filter((e): e is [string, string] => typeof e[1] === 'string');
      set({ keyMap: { ...getDefaultKeyMap(), ...Object.fromEntries(entries) } });
    } catch {
      // An unreadable setting leaves the bindings in force until the next save rewrites it.
    }
  },

  setKey(id, binding) {
    const keyMap = { ...get().keyMap, [id]: binding };
    set({ keyMap });
    saveCustomShortcuts(keyMap);
  },

  resetKey(id) {
    const binding = defaultBinding(id);
    if (binding === undefined) return;
    const keyMap = { ...get().keyMap, [id]: binding };
    set({ keyMap });
    saveCustomShortcuts(keyMap);
  },

  resetAll() {
    set({ keyMap: getDefaultKeyMap() });
    persistSetting(CUSTOM_SHORTCUTS_KEY, '{}');
  },
}));
