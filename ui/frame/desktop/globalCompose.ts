// The system-wide shortcut that brings the main window forward with an
// empty composer.
import * as shortcuts from '../../shell/globalShortcut';
import { getSetting, setSetting } from '../../store/settings';
import { openComposerFromOutside } from './composerOpener';
import { showMainWindow } from './mainWindow';

export const DEFAULT_GLOBAL_COMPOSE_SHORTCUT = 'CmdOrCtrl+Shift+M';
export const GLOBAL_COMPOSE_SETTING = 'global_compose_shortcut';

let current: string | null = null;

export function getGlobalComposeShortcut(): string | null {
  return current;
}

export async function openComposerFromShortcut(): Promise<void> {
  await showMainWindow().catch(() => {});
  await openComposerFromOutside();
}

const handler = () => void openComposerFromShortcut().catch((e) => console.error('Failed to open the composer:', e));

export async function registerGlobalComposeShortcut(): Promise<void> {
  try {
    const accelerator = (await getSetting(GLOBAL_COMPOSE_SETTING)) ?? DEFAULT_GLOBAL_COMPOSE_SHORTCUT;
    // Held already by this program from an earlier load of the page: the
    // presses would go to that page's handler, which is gone, so it is taken
    // over by this one.
    if (await shortcuts.isRegistered(accelerator)) await shortcuts.unregister(accelerator);
    await shortcuts.register(accelerator, handler);
    current = accelerator;
  } catch (error) {
    console.error('Failed to register global shortcut:', error);
  }
}

// A failed registration puts the previous shortcut back, so the user is
// never left without one because of a typo or a taken combination.
export async function setGlobalComposeShortcut(accelerator: string): Promise<void> {
  const previous = current;
  if (previous !== null) await shortcuts.unregister(previous).catch(() => {});
  try {
    await shortcuts.register(accelerator, handler);
  } catch (error) {
    if (previous !== null) await shortcuts.register(previous, handler).catch(() => {});
    throw error;
  }
  current = accelerator;
  await setSetting(GLOBAL_COMPOSE_SETTING, accelerator);
}

export async function unregisterGlobalComposeShortcut(): Promise<void> {
  const accelerator = current;
  current = null;
  if (accelerator !== null) await shortcuts.unregister(accelerator).catch(() => {});
}
