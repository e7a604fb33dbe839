// Each data-bearing step: migrate to N-1, seed rows, run N, check the rows.
import { describe, expect, it } from 'vitest';
import { applyMigrations } from '../migrate';
import { migratedAccess, quietLog, upTo, useStoreHost } from '../testing/host';
import { insertRow } from '../testing/seed';
import type { SqlHandle } from '../types';

useStoreHost();

interface Step {
  name: string;
  version: number;
  seed(db: SqlHandle): Promise<void>;
  check(db: SqlHandle): Promise<void>;
}

// Accounts of both kinds with the rows the IMAP steps clear.
async function twoAccounts(db: SqlHandle): Promise<void> {
  for (const [id, provider] of [['imap-1', 'imap'], ['gmail-1', 'gmail_api']]) {
    await insertRow(db, 'accounts', { id, email: `${id}@x`, provider, history_id: 'h' });
    await insertRow(db, 'threads', { id: 't', account_id: id });
    await insertRow(db, 'messages', { id: 'm', account_id: id, thread_id: 't', date: 1 });
    await insertRow(db, 'attachments', { id: `${id}-a`, message_id: 'm', account_id: id });
    await insertRow(db, 'folder_sync_state', { account_id: id, folder_path: 'INBOX' });
  }
}

const owners = async (db: SqlHandle, table: string) =>
  (await db.select<{ account_id: string }>(`SELECT account_id FROM ${table} ORDER BY account_id`, [])).map((r) => r.account_id);

const STEPS: Step[] = [
  {
    name: 'default settings never reset a value the user changed',
    version: 5,
    seed: (db) => insertRow(db, 'settings', { key: 'ai_enabled', value: 'false' }),
    check: async (db) => {
      expect(await db.select('SELECT key, value FROM settings WHERE key IN ($1, $2) ORDER BY key', ['ai_enabled', 'calendar_enabled'])).toEqual([
        { key: 'ai_enabled', value: 'false' },
        { key: 'calendar_enabled', value: 'false' },
      ]);
    },
  },
  {
    name: 'existing threads are unpinned',
    version: 5,
    seed: async (db) => {
      await insertRow(db, 'accounts', { id: 'a', email: 'a@x' });
      await insertRow(db, 'threads', { id: 't', account_id: 'a' });
    },
    check: async (db) => expect(await db.select('SELECT is_pinned FROM threads', [])).toEqual([{ is_pinned: 0 }]),
  },
  {
    name: 'existing accounts become hosted-mail OAuth accounts',
    version: 14,
    seed: (db) => insertRow(db, 'accounts', { id: 'a', email: 'a@x' }),
    check: async (db) =>
      expect(await db.select('SELECT provider, auth_method, imap_host FROM accounts', [])).toEqual([
        { provider: 'gmail_api', auth_method: 'oauth', imap_host: null },
      ]),
  },
  {
    name: 'existing events keep their rows without a calendar',
    version: 19,
    seed: async (db) => {
      await insertRow(db, 'accounts', { id: 'a', email: 'a@x' });
      await insertRow(db, 'calendar_events', { id: 'e', account_id: 'a', google_event_id: 'g', start_time: 1, end_time: 2 });
    },
    check: async (db) => expect(await db.select('SELECT id, calendar_id FROM calendar_events', [])).toEqual([{ id: 'e', calendar_id: null }]),
  },
  {
    name: 'IMAP attachments and folder states go, others stay',
    version: 20,
    seed: twoAccounts,
    check: async (db) => {
      expect(await owners(db, 'attachments')).toEqual(['gmail-1']);
      expect(await owners(db, 'folder_sync_state')).toEqual(['gmail-1']);
      expect(await owners(db, 'messages')).toEqual(['gmail-1', 'imap-1']);
    },
  },
  {
    name: 'IMAP accounts lose their cursor as well',
    version: 21,
    seed: twoAccounts,
    check: async (db) => {
      expect(await db.select('SELECT id, history_id FROM accounts ORDER BY id', [])).toEqual([
        { id: 'gmail-1', history_id: 'h' },
        { id: 'imap-1', history_id: null },
      ]);
      expect(await owners(db, 'attachments')).toEqual(['gmail-1']);
      expect(await owners(db, 'folder_sync_state')).toEqual(['gmail-1']);
    },
  },
  {
    name: 'existing accounts verify certificates',
    version: 23,
    seed: (db) => insertRow(db, 'accounts', { id: 'a', email: 'a@x', provider: 'imap' }),
    check: async (db) => expect(await db.select('SELECT accept_invalid_certs FROM accounts', [])).toEqual([{ accept_invalid_certs: 0 }]),
  },
];

describe('migration steps over existing rows', () => {
  it.each(STEPS)('v$version: $name', async ({ version, seed, check }) => {
    const access = await migratedAccess(version - 1);
    const db = await access.getDb();
    await seed(db);
    await applyMigrations(access, upTo(version), quietLog, { repair: false });
    await check(db);
  });
});
