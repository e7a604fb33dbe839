import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { setTransport } from '../shell/invoke';
import { Testhost } from '../shell/testhost';
import { CONNECTION_STRING, createDbAccess } from '../store/db';
import { openBridgeConnection } from '../store/bridge';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog } from '../store/testing/host';
import { insertRow } from '../store/testing/seed';
import { getBackupJob, INTERRUPTED_TEXT } from './backupService';
import { executeAccountBackup, setEngineDeps } from './engine/run';
import { isLeftoverOf, recoverInterruptedBackups } from './recovery';

const home = mkdtempSync(join(tmpdir(), 'orvalix-backup-kill-'));
const folder = join(home, 'Documents', 'TamselBackups');
mkdirSync(folder, { recursive: true });
const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_DOCUMENTS_DIR: join(home, 'Documents') };
const hosts: Testhost[] = [];
afterAll(async () => {
  setEngineDeps(null);
  await Promise.all(hosts.map((h) => h.close().catch(() => undefined)));
  rmSync(home, { recursive: true, force: true });
});

describe('leftover names', () => {
  it.each([
    ['.a.dovrell.0f3a9c.part', true],
    ['.a.dovrell.part', false],
    ['.a.dovrellX.0f.part', false],
    ['a.dovrell', false],
    ['.b.dovrell.0f.part', false],
  ])('%s', (entry, leftover) => expect(isLeftoverOf('/x/a.dovrell', entry)).toBe(leftover));
});

describe('a backup whose process is killed', () => {
  it('is "interrupted" at the next start, its unfinished file removed, no archive written', async () => {
    const first = new Testhost({ env });
    hosts.push(first);
    const restore = setTransport(first);
    await runMigrations(quietLog);
    const db = await getDb();
    await insertRow(db, 'accounts', { id: 'k', email: 'k@example.org', provider: 'imap' });
    for (let i = 1; i <= 3; i += 1) {
      await insertRow(db, 'threads', { id: `t${i}`, account_id: 'k' });
      await insertRow(db, 'messages', { id: `m${i}`, account_id: 'k', thread_id: `t${i}`, date: i * 1000, imap_folder: 'INBOX', imap_uid: i });
    }
    await insertRow(db, 'folder_sync_state', { account_id: 'k', folder_path: 'INBOX', uidvalidity: 1, last_uid: 3 });
    let fetched = 0;
    let jobId = '';
    setEngineDeps({
      provider: async () => ({
        listFolders: async () => [
          { id: 'inbox', name: 'INBOX', path: 'INBOX', type: 'system', specialUse: null, delimiter: '/', messageCount: 3, unreadCount: 0 },
        ],
        fetchRawMessage: async (id) => {
          fetched += 1;
          if (fetched === 2) await first.kill('SIGKILL');
          return { bytes: Buffer.from(`Subject: ${id}\r\n\r\nx\r\n`), labelIds: null };
        },
        fetchAttachment: async () => ({ data: '', size: 0 }),
      }),
    });
    await expect(executeAccountBackup({ accountId: 'k', backupType: 'full', onJobStarted: (id) => (jobId = id) })).rejects.toThrow();
    restore();
    expect(readdirSync(folder).some((n) => n.endsWith('.part'))).toBe(true);

    const second = new Testhost({ env });
    hosts.push(second);
    const restoreSecond = setTransport(second);
    try {
      const db2 = await createDbAccess(openBridgeConnection, CONNECTION_STRING).getDb();
      expect((await getBackupJob(jobId, db2))!.status).toBe('running');
      expect(await recoverInterruptedBackups(db2)).toBe(1);
      const job = await getBackupJob(jobId, db2);
      expect(job).toMatchObject({ status: 'interrupted', errorMessage: INTERRUPTED_TEXT });
      expect(existsSync(job!.archiveFilePath!)).toBe(false);
      expect(readdirSync(folder)).toEqual([]);
    } finally {
      restoreSecond();
    }
  });
});
