import { beforeEach, describe, expect, it } from 'vitest';
import { isEncryptedValue } from '../store/cipher';
import { migratedAccess, useStoreHost } from '../store/testing/host';
import { seedAccount } from '../store/testing/mail';
import { count, insertRow } from '../store/testing/seed';
import type { SqlHandle } from '../store/types';
import {
  deleteBackupDestination,
  getBackupDestinations,
  getBackupJob,
  getBackupJobs,
  getLatestSnapshot,
  insertBackupDestination,
  insertBackupJob,
  insertBackupSnapshot,
  INTERRUPTED_TEXT,
  markRunningJobsInterrupted,
  updateBackupDestination,
  updateBackupJob,
} from './backupService';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
  await seedAccount(db, 'a1');
  await seedAccount(db, 'a2');
});

describe('backup jobs', () => {
  it('an insert fills the defaults; an update sets only the fields given', async () => {
    await insertBackupJob({ id: 'job_1', accountId: 'a1', jobType: 'full' }, db);
    const fresh = await getBackupJob('job_1', db);
    expect(fresh).toMatchObject({
      status: 'pending',
      destinationId: null,
      completedAt: null,
      totalMessages: 0,
      archiveSize: 0,
      archiveFilePath: null,
      checkpointData: null,
    });
    expect(typeof fresh!.startedAt).toBe('number');
    await updateBackupJob('job_1', { status: 'running', processedMessages: 7, errorMessage: 'x' }, db);
    await updateBackupJob('job_1', {}, db);
    expect(await getBackupJob('job_1', db)).toMatchObject({ status: 'running', processedMessages: 7, errorMessage: 'x', totalMessages: 0 });
  });

  it('lists newest first, per account or all, up to the limit', async () => {
    for (let i = 0; i < 25; i += 1) {
      await insertBackupJob({ id: `job_${i}`, accountId: i % 2 ? 'a2' : 'a1', jobType: 'full', createdAt: 1000 + i }, db);
    }
    const all = await getBackupJobs(undefined, undefined, db);
    expect(all).toHaveLength(20);
    expect(all[0].id).toBe('job_24');
    const mine = await getBackupJobs('a2', 3, db);
    expect(mine.map((j) => j.id)).toEqual(['job_23', 'job_21', 'job_19']);
  });

  it('running jobs become interrupted at start-up, with the paths they were writing', async () => {
    await insertBackupJob({ id: 'job_r', accountId: 'a1', jobType: 'full', status: 'running', archiveFilePath: '/t/a.dovrell' }, db);
    await insertBackupJob({ id: 'job_r2', accountId: 'a1', jobType: 'incremental', status: 'running' }, db);
    await insertBackupJob({ id: 'job_c', accountId: 'a1', jobType: 'full', status: 'completed', archiveFilePath: '/t/b.dovrell' }, db);
    expect(await markRunningJobsInterrupted(db)).toEqual(['/t/a.dovrell']);
    expect(await getBackupJob('job_r2', db)).toMatchObject({ status: 'interrupted', errorMessage: INTERRUPTED_TEXT });
    expect((await getBackupJob('job_r2', db))!.completedAt).not.toBeNull();
    expect((await getBackupJob('job_c', db))!.status).toBe('completed');
    expect(await markRunningJobsInterrupted(db)).toEqual([]);
  });

  it('a job and its snapshots go with the account', async () => {
    await insertBackupJob({ id: 'job_1', accountId: 'a1', jobType: 'full' }, db);
    await insertBackupSnapshot(
      { id: 'snap_1', accountId: 'a1', jobId: 'job_1', archiveFilePath: '/a', folderCursors: {}, messageCount: 0, totalSizeBytes: 0 },
      db,
    );
    await db.execute('DELETE FROM accounts WHERE id = $1', ['a1']);
    expect(await count(db, 'backup_jobs')).toBe(0);
    expect(await count(db, 'backup_snapshots')).toBe(0);
  });
});

describe('backup snapshots', () => {
  it('the latest by creation time, cursors parsed; an empty cursor text reads as no cursors', async () => {
    await insertBackupJob({ id: 'job_1', accountId: 'a1', jobType: 'full' }, db);
    expect(await getLatestSnapshot('a1', db)).toBeNull();
    const base = { accountId: 'a1', jobId: 'job_1', archiveFilePath: '/a', messageCount: 3, totalSizeBytes: 10 };
    await insertBackupSnapshot({ ...base, id: 'snap_2', folderCursors: { INBOX: { uidvalidity: 5, lastUid: 9 } }, createdAt: 200 }, db);
    await insertBackupSnapshot({ ...base, id: 'snap_1', folderCursors: {}, createdAt: 100 }, db);
    expect(await getLatestSnapshot('a1', db)).toMatchObject({
      id: 'snap_2',
      gmailHistoryId: null,
      folderCursors: { INBOX: { uidvalidity: 5, lastUid: 9 } },
    });
    await insertRow(db, 'backup_snapshots', { ...snakeBase(), id: 'snap_3', folder_cursors: '', created_at: 300 });
    expect((await getLatestSnapshot('a1', db))!.folderCursors).toEqual({});
  });
});

function snakeBase() {
  return { account_id: 'a1', job_id: 'job_1', archive_file_path: '/a', message_count: 0, total_size_bytes: 0 };
}

describe('backup destinations', () => {
  it('keys are stored enciphered and read in clear; plain stored keys read as stored', async () => {
    await insertBackupDestination({ id: 'dest_1', name: 'S3', type: 's3', accessKeyId: 'AKIA1', secretAccessKey: 's3cr3t' }, db);
    const [stored] = await db.select<{ access_key_id: string; secret_access_key: string; prefix: string; local_path: null }>(
      'SELECT * FROM backup_destinations',
      [],
    );
    expect(isEncryptedValue(stored.access_key_id)).toBe(true);
    expect(isEncryptedValue(stored.secret_access_key)).toBe(true);
    expect(stored.prefix).toBe('EmailBackups');
    expect(stored.local_path).toBeNull();
    await insertRow(db, 'backup_destinations', { id: 'dest_2', name: 'Old', type: 'r2', access_key_id: 'plain', created_at: 9e9 });
    const list = await getBackupDestinations(db);
    expect(list.map((d) => [d.id, d.accessKeyId, d.secretAccessKey, d.isDefault])).toEqual([
      ['dest_1', 'AKIA1', 's3cr3t', false],
      ['dest_2', 'plain', null, false],
    ]);
  });

  it('an update with an empty secret stores NULL and leaves an absent key alone', async () => {
    await insertBackupDestination({ id: 'dest_1', name: 'S3', type: 's3', accessKeyId: 'AKIA1', secretAccessKey: 's3cr3t' }, db);
    await updateBackupDestination('dest_1', { secretAccessKey: '', isDefault: true, name: 'Renamed' }, db);
    expect((await getBackupDestinations(db))[0]).toMatchObject({ name: 'Renamed', accessKeyId: 'AKIA1', secretAccessKey: null, isDefault: true });
    await updateBackupDestination('dest_1', { secretAccessKey: 'new' }, db);
    const [row] = await db.select<{ secret_access_key: string }>('SELECT secret_access_key FROM backup_destinations', []);
    expect(isEncryptedValue(row.secret_access_key)).toBe(true);
  });

  it('deleting a destination keeps its jobs, without the reference', async () => {
    await insertBackupDestination({ id: 'dest_1', name: 'Disk', type: 'local', localPath: '/b' }, db);
    await insertBackupJob({ id: 'job_1', accountId: 'a1', jobType: 'full', destinationId: 'dest_1' }, db);
    await deleteBackupDestination('dest_1', db);
    expect((await getBackupJob('job_1', db))!.destinationId).toBeNull();
  });
});
