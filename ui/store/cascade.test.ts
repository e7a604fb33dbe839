import { describe, expect, it } from 'vitest';
import { migratedAccess, useStoreHost } from './testing/host';
import { count, insertRow } from './testing/seed';
import type { SqlHandle } from './types';

useStoreHost();

// One row in every table that can hold data of account `a`, for accounts
// "gone" and "kept"; ids carry the account so the rows never collide.
async function seedAccount(db: SqlHandle, a: string): Promise<void> {
  const row = (table: string, values: Record<string, string | number | null>) => insertRow(db, table, values);
  await row('accounts', { id: a, email: `${a}@example.org` });
  await row('labels', { id: 'L1', account_id: a, name: 'Work', type: 'user' });
  await row('threads', { id: 't1', account_id: a });
  await row('thread_labels', { thread_id: 't1', account_id: a, label_id: 'INBOX' });
  await row('messages', { id: 'm1', account_id: a, thread_id: 't1', date: 1 });
  await row('attachments', { id: `${a}-att`, message_id: 'm1', account_id: a });
  await row('signatures', { id: `${a}-sig`, account_id: a, name: 's', body_html: '' });
  await row('scheduled_emails', { id: `${a}-sch`, account_id: a, to_addresses: 'x', body_html: '', scheduled_at: 1 });
  await row('folder_sync_state', { account_id: a, folder_path: 'INBOX' });
  await row('templates', { id: `${a}-tpl`, account_id: a, name: 'n', body_html: '' });
  await row('image_allowlist', { id: `${a}-img`, account_id: a, sender_address: 's@x' });
  await row('pending_operations', { id: `${a}-op`, account_id: a, operation_type: 'archive', resource_id: 't1', params: '{}' });
  await row('local_drafts', { id: `${a}-draft`, account_id: a });
  await row('send_as_aliases', { id: `${a}-alias`, account_id: a, email: `${a}@example.org` });
  await row('filter_rules', { id: `${a}-rule`, account_id: a, name: 'r', criteria_json: '{}', actions_json: '{}' });
  await row('thread_categories', { account_id: a, thread_id: 't1', category: 'Primary' });
  await row('follow_up_reminders', { id: `${a}-fu`, account_id: a, thread_id: 't1', message_id: 'm1', remind_at: 5 });
  await row('notification_vips', { id: `${a}-vip`, account_id: a, email_address: 'boss@x' });
  await row('unsubscribe_actions', { id: `${a}-un`, account_id: a, thread_id: 't1', from_address: 'n@x', method: 'http', unsubscribe_url: 'u' });
  await row('bundle_rules', { id: `${a}-br`, account_id: a, category: 'Promotions' });
  await row('bundled_threads', { account_id: a, thread_id: 't1', category: 'Promotions' });
  await row('smart_folders', { id: `${a}-sf`, account_id: a, name: 'n', query: 'q' });
  await row('smart_label_rules', { id: `${a}-slr`, account_id: a, label_id: 'L1', ai_description: 'd' });
  await row('ai_cache', { id: `${a}-ai`, account_id: a, thread_id: 't1', type: 'summary', content: 'c' });
  await row('writing_style_profiles', { id: `${a}-ws`, account_id: a, profile_text: 'p' });
  await row('calendars', { id: `${a}-cal`, account_id: a, remote_id: 'primary' });
  await row('calendar_events', { id: `${a}-ev`, account_id: a, google_event_id: 'e1', start_time: 1, end_time: 2, calendar_id: `${a}-cal` });
  await row('calendar_events', { id: `${a}-ev-free`, account_id: a, google_event_id: 'e2', start_time: 1, end_time: 2 });
  await row('backup_jobs', { id: `${a}-job`, account_id: a, job_type: 'full', status: 'completed' });
  await row('backup_snapshots', { id: `${a}-snap`, account_id: a, job_id: `${a}-job`, archive_file_path: 'p', folder_cursors: '{}', message_count: 0, total_size_bytes: 0 });
  // Rows that belong to no account by key, and must stay.
  await row('quick_steps', { id: `${a}-qs`, account_id: a, name: 'q', actions_json: '[]' });
  await row('link_scan_results', { message_id: 'm1', account_id: a, result_json: '{}' });
  await row('phishing_allowlist', { id: `${a}-ph`, account_id: a, sender_address: 's@x' });
  await row('tasks', { id: `${a}-task`, account_id: a, title: 'call back', thread_id: 't1', thread_account_id: a });
  await row('task_tags', { tag: 'work', account_id: a });
  await row('contacts', { id: `${a}-c`, email: `friend-of-${a}@example.org` });
}

const GOES = [
  'labels', 'threads', 'thread_labels', 'messages', 'attachments', 'signatures', 'scheduled_emails', 'folder_sync_state',
  'templates', 'image_allowlist', 'pending_operations', 'local_drafts', 'send_as_aliases', 'filter_rules',
  'thread_categories', 'follow_up_reminders', 'notification_vips', 'unsubscribe_actions', 'bundle_rules',
  'bundled_threads', 'smart_folders', 'smart_label_rules', 'ai_cache', 'writing_style_profiles', 'calendars',
  'calendar_events', 'backup_jobs', 'backup_snapshots',
];
const STAYS = ['quick_steps', 'link_scan_results', 'phishing_allowlist', 'tasks', 'task_tags'];

describe('deleting an account', () => {
  it('removes its rows in every table that depends on it, and nothing of the other account', async () => {
    const db = await (await migratedAccess()).getDb();
    await seedAccount(db, 'gone');
    await seedAccount(db, 'kept');
    await insertRow(db, 'backup_destinations', { id: 'dest', name: 'disk', type: 'local' });
    await insertRow(db, 'imported_archives', {
      id: 'arc', file_path: '/a.zip', account_email: 'gone@example.org', provider: 'imap', archive_version: '1',
      created_at_utc: 'x', total_messages: 0, total_attachments: 0, archive_size_bytes: 0, manifest_cache: '{}',
    });
    const settingsBefore = await count(db, 'settings');

    await db.execute('DELETE FROM accounts WHERE id = $1', ['gone']);

    const left = async (tables: string[], id: string) =>
      Object.fromEntries(await Promise.all(tables.map(async (t) => [t, await count(db, t, 'account_id = $1', [id])])));
    expect(await left(GOES, 'gone')).toEqual(Object.fromEntries(GOES.map((t) => [t, 0])));
    expect(await left(STAYS, 'gone')).toEqual(Object.fromEntries(STAYS.map((t) => [t, 1])));
    const kept = await left([...GOES, ...STAYS], 'kept');
    expect(kept).toEqual({ ...Object.fromEntries([...GOES, ...STAYS].map((t) => [t, 1])), calendar_events: 2 });
    expect(await count(db, 'contacts')).toBe(2);
    expect(await count(db, 'settings')).toBe(settingsBefore);
    expect(await count(db, 'backup_destinations')).toBe(1);
    expect(await count(db, 'imported_archives')).toBe(1);
    // The built-in folders belong to no account.
    expect(await count(db, 'smart_folders', 'account_id IS NULL')).toBe(3);
  });
});

describe('other delete rules', () => {
  it('deleting a thread removes its messages, attachments, labels, category, bundle hold and reminder', async () => {
    const db = await (await migratedAccess()).getDb();
    await seedAccount(db, 'a');
    await db.execute('DELETE FROM threads WHERE account_id = $1 AND id = $2', ['a', 't1']);
    const tables = ['messages', 'attachments', 'thread_labels', 'thread_categories', 'bundled_threads', 'follow_up_reminders'];
    expect(Object.fromEntries(await Promise.all(tables.map(async (t) => [t, await count(db, t)]))) ).toEqual(
      Object.fromEntries(tables.map((t) => [t, 0])),
    );
    // Not tied to the thread by a key.
    expect(await count(db, 'ai_cache')).toBe(1);
    expect(await count(db, 'tasks')).toBe(1);
  });

  it('deleting a calendar removes its events and leaves events of no calendar', async () => {
    const db = await (await migratedAccess()).getDb();
    await seedAccount(db, 'a');
    await db.execute('DELETE FROM calendars WHERE id = $1', ['a-cal']);
    expect((await db.select<{ id: string }>('SELECT id FROM calendar_events', [])).map((r) => r.id)).toEqual(['a-ev-free']);
  });

  it('deleting a parent task removes its subtasks, recursively', async () => {
    const db = await (await migratedAccess()).getDb();
    await insertRow(db, 'tasks', { id: 'p', title: 'parent' });
    await insertRow(db, 'tasks', { id: 'c', title: 'child', parent_id: 'p' });
    await insertRow(db, 'tasks', { id: 'g', title: 'grandchild', parent_id: 'c' });
    await insertRow(db, 'tasks', { id: 'other', title: 'other' });
    await db.execute('DELETE FROM tasks WHERE id = $1', ['p']);
    expect(await db.select('SELECT id FROM tasks', [])).toEqual([{ id: 'other' }]);
  });

  it('deleting a destination keeps its jobs without it; deleting a job removes its snapshots', async () => {
    const db = await (await migratedAccess()).getDb();
    await seedAccount(db, 'a');
    await insertRow(db, 'backup_destinations', { id: 'dest', name: 'disk', type: 'local' });
    await db.execute('UPDATE backup_jobs SET destination_id = $1', ['dest']);
    await db.execute('DELETE FROM backup_destinations WHERE id = $1', ['dest']);
    expect(await db.select('SELECT id, destination_id FROM backup_jobs', [])).toEqual([{ id: 'a-job', destination_id: null }]);
    await db.execute('DELETE FROM backup_jobs WHERE id = $1', ['a-job']);
    expect(await count(db, 'backup_snapshots')).toBe(0);
  });
});
