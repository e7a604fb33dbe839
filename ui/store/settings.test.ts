import { beforeEach, describe, expect, it } from 'vitest';
import { isEncryptedValue } from './cipher';
import { flagDefaultOff, flagDefaultOn, getSecureSetting, getSetting, setSecureSetting, setSetting } from './settings';
import { migratedAccess, useStoreHost } from './testing/host';
import { count } from './testing/seed';
import type { SqlHandle } from './types';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
});

describe('settings', () => {
  it('start as the 22 defaults plus the repair marker', async () => {
    expect(await count(db, 'settings')).toBe(23);
    expect(await getSetting('sync_period_days', db)).toBe('365');
    expect(await getSetting('imap_attachment_repair_v1', db)).toBe('1');
    expect(await getSetting('active_account_id', db)).toBeNull();
  });

  it('upsert: a new key adds a row, an existing key changes only its value', async () => {
    await setSetting('theme', 'dark', db);
    await setSetting('read_filter', 'unread', db);
    await setSetting('read_filter', 'all', db);
    expect(await getSetting('theme', db)).toBe('dark');
    expect(await getSetting('read_filter', db)).toBe('all');
    expect(await count(db, 'settings')).toBe(24);
  });

  it('secure settings are stored enciphered and read back in clear', async () => {
    await setSecureSetting('claude_api_key', 'sk-test-123', db);
    const stored = await getSetting('claude_api_key', db);
    expect(isEncryptedValue(stored!)).toBe(true);
    expect(stored).not.toContain('sk-test');
    expect(await getSecureSetting('claude_api_key', db)).toBe('sk-test-123');
  });

  it.each([
    ['a value stored in clear', 'plain-key', 'plain-key'],
    ['an empty value', '', null],
    ['a value that will not decipher', 'AAAAAAAAAAAAAAAA:AAAAAAAAAAAAAAAAAAAAAA==', 'AAAAAAAAAAAAAAAA:AAAAAAAAAAAAAAAAAAAAAA=='],
  ])('getSecureSetting returns %s as stored', async (_, value, expected) => {
    await setSetting('openai_api_key', value, db);
    expect(await getSecureSetting('openai_api_key', db)).toBe(expected);
  });

  it.each([
    [null, true, false],
    ['true', true, true],
    ['false', false, false],
    ['yes', true, false],
    ['1', true, true],
  ])('a flag holding %j reads %s with default on, %s with default off', (value, on, off) => {
    expect(flagDefaultOn(value)).toBe(on);
    expect(flagDefaultOff(value)).toBe(off);
  });
});
