// The settings table: one text value per key. Readers keep their own
// defaults; secret settings are stored enciphered.
import { encryptValue, readSecret } from './cipher';
import { getDb } from './store';
import type { SqlHandle } from './types';

// The keys whose values are stored with setSecureSetting; every other key is
// stored in clear.
export const SECURE_SETTING_KEYS = [
  'google_client_secret',
  'claude_api_key',
  'openai_api_key',
  'gemini_api_key',
  'copilot_api_key',
] as const;

export async function getSetting(key: string, on?: SqlHandle): Promise<string | null> {
  const db = on ?? (await getDb());
  const rows = await db.select<{ value: string }>('SELECT value FROM settings WHERE key = $1', [key]);
  return rows.length > 0 ? rows[0].value : null;
}

export async function setSetting(key: string, value: string, on?: SqlHandle): Promise<void> {
  const db = on ?? (await getDb());
  await db.execute(
    'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
    [key, value],
  );
}

// Never fails because of deciphering: a value that will not decipher, or was
// stored in clear by an older version, comes back as stored.
export async function getSecureSetting(key: string, on?: SqlHandle): Promise<string | null> {
  const stored = await getSetting(key, on);
  if (stored === null || stored === '') return null;
  return readSecret(stored);
}

export async function setSecureSetting(key: string, value: string, on?: SqlHandle): Promise<void> {
  await setSetting(key, await encryptValue(value), on);
}

// How readers interpret flags, so a missing or unexpected value always means
// the default.
export function flagDefaultOn(value: string | null): boolean {
  return value !== 'false';
}

export function flagDefaultOff(value: string | null): boolean {
  return value === 'true' || value === '1';
}

// A whole number, or the fallback for a missing or non-numeric value.
export function integerSetting(value: string | null, fallback: number): number {
  if (value === null) return fallback;
  const parsed = Number.parseInt(value, 10);
  return Number.isNaN(parsed) ? fallback : parsed;
}
