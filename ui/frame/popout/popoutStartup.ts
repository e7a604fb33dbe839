// What a pop-out window prepares before it shows its thread or composer:
// the database, the appearance, the accounts and the hosted-mail clients.
// Nothing else of the main window's start-up runs here.
import { useEffect } from 'react';

import { runMigrations } from '../../store';
import { useAccountStore } from '../../store/accountStore';
import { getAllAccounts, toAccountItem } from '../../store/accounts';
import { getSetting } from '../../store/settings';
import { useUiStore } from '../stores/uiStore';
import { applyThemePreferences, FONT_SCALES, type FontScale, type ThemeMode } from '../theme/applyTheme';
import { isColorThemeId } from '../theme/colorThemes';

export interface PopoutStartupDeps {
  runMigrations(): Promise<void>;
  getSetting(key: string): Promise<string | null>;
  getAllAccounts: typeof getAllAccounts;
  initializeClients(): Promise<void>;
}

export const popoutStartupDeps: PopoutStartupDeps = {
  runMigrations: () => runMigrations(),
  getSetting: (key) => getSetting(key),
  getAllAccounts: () => getAllAccounts(),
  // The sync manager's, as the main window's start-up has them; loaded on
  // first use so that a pop-out does not pull in that start-up.
  initializeClients: async () => (await import('../startup/services')).frameServices.initializeClients(),
};

const THEMES: readonly ThemeMode[] = ['light', 'dark', 'system'];

// Straight into the store: these are the main window's settings, read, never written.
export async function restoreAppearance(read: (key: string) => Promise<string | null>): Promise<void> {
  const theme = await read('theme');
  if (theme !== null && (THEMES as readonly string[]).includes(theme)) useUiStore.setState({ theme: theme as ThemeMode });
  const font = await read('font_size');
  if (font !== null && (FONT_SCALES as readonly string[]).includes(font)) useUiStore.setState({ fontScale: font as FontScale });
  const color = await read('color_theme');
  if (color !== null && isColorThemeId(color)) useUiStore.setState({ colorTheme: color });
}

// The window works for the account it was opened for; the main window's
// choice ("active_account_id") is left alone.
export async function preparePopout(accountId: string | null, deps: PopoutStartupDeps): Promise<void> {
  await deps.runMigrations();
  await restoreAppearance(deps.getSetting);
  const accounts = (await deps.getAllAccounts()).map(toAccountItem);
  useAccountStore.getState().setAccounts(accounts);
  if (accountId !== null) useAccountStore.setState({ activeAccountId: accountId });
  await deps.initializeClients();
}

export function usePopoutTheme(): void {
  const theme = useUiStore((s) => s.theme);
  const fontScale = useUiStore((s) => s.fontScale);
  const colorTheme = useUiStore((s) => s.colorTheme);
  useEffect(() => applyThemePreferences({ theme, fontScale, reduceMotion: false, colorTheme }), [theme, fontScale, colorTheme]);
}
