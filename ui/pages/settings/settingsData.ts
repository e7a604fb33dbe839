// The settings page's reads and writes against the store and the shell.
import { isEnabled as isAutostartEnabled } from '../../shell/autostart';
import { useAccountStore } from '../../store/accountStore';
import { getCacheSize } from '../../store/attachmentCache';
import { getSetting } from '../../store/settings';
import { getDb } from '../../store/store';
import { getAllVipSenders } from '../../frame/notifications/vipSenders';
import type { SettingsLoadDeps } from './settingsLoad';

// Whether a key holds a non-empty value, without reading the value: the page
// shows a secret as stored, never the secret itself.
export async function hasStoredValue(key: string): Promise<boolean> {
  const rows = await (await getDb()).select<{ one: number }>(
    "SELECT 1 AS one FROM settings WHERE key = $1 AND value <> '' LIMIT 1",
    [key],
  );
  return rows.length > 0;
}

export function firstEnabledAccountId(): string | null {
  return useAccountStore.getState().accounts.find((a) => a.isActive)?.id ?? null;
}

export const realSettingsLoadDeps: SettingsLoadDeps = {
  getSetting: (key) => getSetting(key),
  hasStoredValue,
  isAutostartEnabled,
  firstEnabledAccountId,
  getVipSenders: async (accountId) =>
    (await getAllVipSenders(accountId)).map((r) => ({ email_address: r.email_address, display_name: r.display_name })),
  getCacheSizeBytes: () => getCacheSize(),
};
