// Bringing the main window forward from a notification, a shortcut or a link.
import { invoke } from '../../shell/invoke';
import { setFocus, show } from '../../shell/window';

export const MAIN_WINDOW = 'main';

async function mainWindowExists(): Promise<boolean> {
  try {
    const labels = await invoke<string[]>('window:get_all_windows');
    return Array.isArray(labels) && labels.includes(MAIN_WINDOW);
  } catch {
    return false;
  }
}

export async function showMainWindow(): Promise<void> {
  if (!(await mainWindowExists())) return;
  await show(MAIN_WINDOW);
  await setFocus(MAIN_WINDOW);
}
