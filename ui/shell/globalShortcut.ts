// System-wide shortcuts through the shell's "global-shortcut" facility.
// Accelerators are key names joined by "+", e.g. "CmdOrCtrl+Shift+M". A press
// reaches this page as the event GLOBAL_SHORTCUT_EVENT naming the accelerator
// as it was registered; the handler given to register() is called once per
// press. Registering a combination that another program holds rejects.
import { invoke } from './invoke';
import { listen } from './event';

export const GLOBAL_SHORTCUT_EVENT = 'global-shortcut';

export interface ShortcutEvent {
  shortcut: string;
  state: 'Pressed';
}

export type ShortcutHandler = (event: ShortcutEvent) => void;

const handlers = new Map<string, ShortcutHandler>();
let listening: Promise<() => void> | null = null;

function ensureListening(): Promise<() => void> {
  listening ??= listen<ShortcutEvent>(GLOBAL_SHORTCUT_EVENT, (event) => {
    handlers.get(event.shortcut)?.(event);
  });
  return listening;
}

function list(shortcuts: string | string[]): string[] {
  return Array.isArray(shortcuts) ? shortcuts : [shortcuts];
}

export async function register(shortcuts: string | string[], handler: ShortcutHandler): Promise<void> {
  const texts = list(shortcuts);
  await ensureListening();
  await invoke<void>('global-shortcut:register', { shortcuts: texts });
  for (const text of texts) handlers.set(text, handler);
}

export async function unregister(shortcuts: string | string[]): Promise<void> {
  const texts = list(shortcuts);
  await invoke<void>('global-shortcut:unregister', { shortcuts: texts });
  for (const text of texts) handlers.delete(text);
}

export async function unregisterAll(): Promise<void> {
  await invoke<void>('global-shortcut:unregister_all');
  handlers.clear();
}

export function isRegistered(shortcut: string): Promise<boolean> {
  return invoke<boolean>('global-shortcut:is_registered', { shortcut });
}
