// The page's settings state, shared by every tab while the page is shown.
import { createContext, useContext } from 'react';

import { setSetting } from '../../store/settings';
import type { SettingKey } from './settingsKeys';
import type { SettingsPageState } from './settingsLoad';

export interface SettingsPageApi {
  state: SettingsPageState;
  update(change: (draft: SettingsPageState) => SettingsPageState): void;
}

export const SettingsStateContext = createContext<SettingsPageApi | null>(null);

export function useSettingsPage(): SettingsPageApi {
  const api = useContext(SettingsStateContext);
  if (api === null) throw new Error('useSettingsPage outside the settings page');
  return api;
}

// The page shows the new value first, then writes it; a failed write is not
// shown (the page shows what is stored the next time it opens).
export async function writeSetting(key: SettingKey, value: string): Promise<void> {
  try {
    await setSetting(key, value);
  } catch {
    // Not reported: the control keeps the value the user chose.
  }
}
