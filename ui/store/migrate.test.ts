import { describe, expect, it } from 'vitest';
import { createDbAccess } from './db';
import { applyMigrations } from './migrate';
import { MIGRATIONS } from './migrations';
import { freshDbName, migratedAccess, quietLog, rawConnection, recordingLog, upTo, useStoreHost } from './testing/host';

const fixture = useStoreHost();

const DESCRIPTIONS = [
  'Initial schema',
  'Full-text search',
  'Add List-Unsubscribe header storage',
  'Filter rules, templates, image allowlist',
  'Pin support, AI cache, thread categories, calendar events, contact enrichment, attachment caching',
  'Follow-up reminders, smart notifications, unsubscribe manager, newsletter bundling',
  'Send-as aliases',
  'Smart folders',
  'Email authentication results',
  'Mute thread support',
  'Phishing detection cache and allowlist',
  'Quick steps',
  'Contact notes',
  'IMAP/SMTP provider support',
  'OAuth2 provider support for IMAP/SMTP',
  'Optional IMAP/SMTP username override',
  'Offline mode: pending operations queue and local drafts',
  'AI auto-drafts writing style profiles and task manager',
  'CalDAV calendar integration',
  'Fix IMAP attachment part IDs and trigger resync',
  'Force IMAP full resync for corrected attachment part IDs',
  'Add smart label rules table for AI-powered auto-labeling',
  'Accept self-signed certificates for IMAP/SMTP',
  'Backup and archive platform tables',
  'Full-text update only on indexed columns; case-insensitive sender index',
  'Covering indexes for the thread lists and their senders',
  'Full-text index merges sixteen segments at a time',
  'Scheduled messages keep their From address',
  'Full-text index keyed newest first; date index carries the sender and snippet',
  'Index of the unread threads for the inbox category counts',
  'Full-text index merged into one segment',
  'Trigram index of the recipients',
  'Word index of subjects, senders and snippets for words under three letters',
];

const DEFAULT_SETTINGS = {
  theme: 'system',
  sidebar_collapsed: 'false',
  reading_pane_position: 'right',
  sync_period_days: '365',
  notifications_enabled: 'true',
  undo_send_delay_seconds: '5',
  default_font: 'system',
  font_size: 'default',
  block_remote_images: 'true',
  ai_enabled: 'true',
  ai_auto_categorize: 'true',
  ai_auto_summarize: 'true',
  contact_sidebar_visible: 'true',
  attachment_cache_max_mb: '500',
  calendar_enabled: 'false',
  smart_notifications: 'true',
  notify_categories: 'Primary',
  auto_archive_after_unsubscribe: 'true',
  phishing_detection_enabled: 'true',
  phishing_sensitivity: 'default',
  ai_auto_draft_enabled: 'true',
  ai_writing_style_enabled: 'true',
};

describe('runMigrations on an empty database', () => {
  it('applies the 33 migrations in order with their descriptions, defaults and built-in folders', async () => {
    const log = recordingLog();
    const access = await migratedAccess(33, log);
    const db = await access.getDb();
    expect(log.lines).toEqual([
      ...DESCRIPTIONS.map((d, i) => `Running migration v${i + 1}: ${d}`),
      'All migrations applied.',
    ]);
    const recorded = await db.select<{ version: number; description: string; applied_at: number }>(
      'SELECT version, description, applied_at FROM _migrations ORDER BY version',
      [],
    );
    expect(recorded.map((r) => [r.version, r.description])).toEqual(DESCRIPTIONS.map((d, i) => [i + 1, d]));
    const now = Date.now() / 1000;
    for (const r of recorded) expect(Math.abs(r.applied_at - now)).toBeLessThan(60);

    const settings = await db.select<{ key: string; value: string }>('SELECT key, value FROM settings', []);
    expect(Object.fromEntries(settings.map((s) => [s.key, s.value]))).toEqual({
      ...DEFAULT_SETTINGS,
      imap_attachment_repair_v1: '1',
    });
    expect(
      await db.select('SELECT id, account_id, name, query, icon, sort_order, is_default FROM smart_folders ORDER BY sort_order', []),
    ).toEqual([
      { id: 'sf-unread', account_id: null, name: 'Unread', query: 'is:unread', icon: 'MailOpen', sort_order: 0, is_default: 1 },
      { id: 'sf-attachments', account_id: null, name: 'Has Attachments', query: 'has:attachment', icon: 'Paperclip', sort_order: 1, is_default: 1 },
      { id: 'sf-starred-recent', account_id: null, name: 'Starred This Week', query: 'is:starred after:__LAST_7_DAYS__', icon: 'Star', sort_order: 2, is_default: 1 },
    ]);
  });

  it('does nothing at the next start', async () => {
    const access = await migratedAccess();
    const log = recordingLog();
    await applyMigrations(access, MIGRATIONS, log);
    expect(log.lines).toEqual(['All migrations applied.']);
  });
});

describe('runMigrations on an older database', () => {
  it('runs only what is missing', async () => {
    const access = await migratedAccess(23);
    const log = recordingLog();
    await applyMigrations(access, MIGRATIONS, log);
    expect(log.lines).toEqual([
      'Running migration v24: Backup and archive platform tables',
      'Running migration v25: Full-text update only on indexed columns; case-insensitive sender index',
      'Running migration v26: Covering indexes for the thread lists and their senders',
      'Running migration v27: Full-text index merges sixteen segments at a time',
      'Running migration v28: Scheduled messages keep their From address',
      'Running migration v29: Full-text index keyed newest first; date index carries the sender and snippet',
      'Running migration v30: Index of the unread threads for the inbox category counts',
      'Running migration v31: Full-text index merged into one segment',
      'Running migration v32: Trigram index of the recipients',
      'Running migration v33: Word index of subjects, senders and snippets for words under three letters',
      'All migrations applied.',
    ]);
  });

  it('re-runs v18 when it is recorded but the tasks table is missing', async () => {
    const access = await migratedAccess();
    const db = await access.getDb();
    await db.execute('DROP TABLE tasks', []);
    const log = recordingLog();
    await applyMigrations(access, MIGRATIONS, log);
    expect(log.lines).toEqual([
      'warn: Migration v18 marked applied but tasks table missing — re-running',
      'Running migration v18: AI auto-drafts writing style profiles and task manager',
      'All migrations applied.',
    ]);
    await expect(db.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name = $1", ['tasks'])).resolves.toHaveLength(1);
    await expect(db.select('SELECT version FROM _migrations WHERE version = $1', [18])).resolves.toHaveLength(1);
  });

  it('skips a column that is already there and still records the migration', async () => {
    const access = await migratedAccess(13);
    const db = await access.getDb();
    await db.execute('ALTER TABLE accounts ADD COLUMN imap_port INTEGER', []);
    const log = recordingLog();
    await applyMigrations(access, upTo(14), log, { repair: false });
    expect(log.lines).toEqual([
      'Running migration v14: IMAP/SMTP provider support',
      'warn: Skipping duplicate column in v14: duplicate column name: imap_port',
      'All migrations applied.',
    ]);
    // The statements after the skipped one ran.
    const columns = await db.select<{ name: string }>("SELECT name FROM pragma_table_info('accounts')", []);
    expect(columns.map((c) => c.name)).toEqual(expect.arrayContaining(['imap_port', 'imap_password', 'provider']));
    await expect(db.select('SELECT version FROM _migrations WHERE version = $1', [14])).resolves.toHaveLength(1);
  });

  it('leaves nothing of a failing migration behind and tries no later one', async () => {
    const access = await migratedAccess();
    const db = await access.getDb();
    const newest = MIGRATIONS[MIGRATIONS.length - 1].version;
    const broken = [
      ...MIGRATIONS,
      { version: newest + 1, description: 'Broken', sql: 'CREATE TABLE extra (a TEXT);\nINSERT INTO nowhere VALUES (1)' },
      { version: newest + 2, description: 'Later', sql: 'CREATE TABLE later (a TEXT)' },
    ];
    await expect(applyMigrations(access, broken, quietLog)).rejects.toMatch(/no such table: nowhere/);
    const objects = await db.select("SELECT name FROM sqlite_master WHERE name IN ('extra', 'later')", []);
    expect(objects).toEqual([]);
    await expect(db.select('SELECT MAX(version) AS v FROM _migrations', [])).resolves.toEqual([{ v: newest }]);
    // The connection is usable again: the rollback ended the transaction.
    await expect(access.withTransaction(async () => {})).resolves.toBeUndefined();
  });

  // Two windows that start together each run the list through their own
  // connection; the second must not re-run what the first just committed
  // (migration 5 creates its index without IF NOT EXISTS and would fail).
  it('lets two windows migrate the same new file at once', async () => {
    const name = freshDbName();
    const other = await fixture.otherWindow('main');
    const first = createDbAccess((c) => rawConnection(fixture.host(), c), name);
    const second = createDbAccess((c) => rawConnection(other, c), name);
    const logs = [recordingLog(), recordingLog()];
    await Promise.all([applyMigrations(first, MIGRATIONS, logs[0]), applyMigrations(second, MIGRATIONS, logs[1])]);
    const db = await first.getDb();
    await expect(db.select('SELECT COUNT(*) AS count FROM _migrations', [])).resolves.toEqual([{ count: MIGRATIONS.length }]);
    await expect(db.select('SELECT COUNT(*) AS count FROM smart_folders', [])).resolves.toEqual([{ count: 3 }]);
  });
});

describe('the IMAP attachment repair', () => {
  async function seeded() {
    const access = await migratedAccess();
    const db = await access.getDb();
    for (const [id, provider] of [
      ['imap-1', 'imap'],
      ['gmail-1', 'gmail_api'],
    ]) {
      await db.execute('INSERT INTO accounts (id, email, provider, history_id) VALUES ($1, $2, $3, $4)', [
        id,
        `${id}@example.org`,
        provider,
        'h-42',
      ]);
      await db.execute('INSERT INTO threads (id, account_id) VALUES ($1, $2)', ['t1', id]);
      await db.execute('INSERT INTO messages (id, account_id, thread_id, date) VALUES ($1, $2, $3, $4)', ['m1', id, 't1', 1]);
      await db.execute('INSERT INTO attachments (id, message_id, account_id) VALUES ($1, $2, $3)', [`${id}-a`, 'm1', id]);
      await db.execute('INSERT INTO folder_sync_state (account_id, folder_path, last_uid) VALUES ($1, $2, $3)', [id, 'INBOX', 9]);
    }
    const state = async () => ({
      attachments: (await db.select<{ account_id: string }>('SELECT account_id FROM attachments ORDER BY 1', [])).map((r) => r.account_id),
      folders: (await db.select<{ account_id: string }>('SELECT account_id FROM folder_sync_state ORDER BY 1', [])).map((r) => r.account_id),
      history: await db.select('SELECT id, history_id FROM accounts ORDER BY id', []),
      marker: await db.select('SELECT value FROM settings WHERE key = $1', ['imap_attachment_repair_v1']),
    });
    return { access, db, state };
  }

  it('clears the attachments, folder states and cursor of IMAP accounts once, and nothing of others', async () => {
    const { access, db, state } = await seeded();
    await db.execute('DELETE FROM settings WHERE key = $1', ['imap_attachment_repair_v1']);
    const log = recordingLog();
    await applyMigrations(access, MIGRATIONS, log);
    expect(log.lines).toEqual(['All migrations applied.', '[repair] Forcing IMAP attachment resync with corrected part IDs...']);
    expect(await state()).toEqual({
      attachments: ['gmail-1'],
      folders: ['gmail-1'],
      history: [
        { id: 'gmail-1', history_id: 'h-42' },
        { id: 'imap-1', history_id: null },
      ],
      marker: [{ value: '1' }],
    });
    // The marker keeps it from running again.
    await db.execute('INSERT INTO folder_sync_state (account_id, folder_path) VALUES ($1, $2)', ['imap-1', 'INBOX']);
    const again = recordingLog();
    await applyMigrations(access, MIGRATIONS, again);
    expect(again.lines).toEqual(['All migrations applied.']);
    expect((await state()).folders).toEqual(['gmail-1', 'imap-1']);
  });

  it('only writes the marker when there is no IMAP account', async () => {
    const { access, db, state } = await seeded();
    await db.execute("UPDATE accounts SET provider = 'caldav' WHERE id = $1", ['imap-1']);
    await db.execute('DELETE FROM settings WHERE key = $1', ['imap_attachment_repair_v1']);
    const before = await state();
    await applyMigrations(access, MIGRATIONS, quietLog);
    expect(await state()).toEqual({ ...before, marker: [{ value: '1' }] });
  });
});

describe('the migration list', () => {
  it('is ascending from 1 to 33 without gaps', () => {
    expect(MIGRATIONS.map((m) => m.version)).toEqual(DESCRIPTIONS.map((_, i) => i + 1));
  });
});


