// Purges on the run's Dovecot through the real host: only stored messages
// that a verified archive holds as real copies leave the server and the
// store; the guards stop everything before a deletion.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { clearAllProviders } from '../../providers/emailProvider';
import '../../providers/imap/imapProvider';
import { HOST, PAGE_USER_PASSWORD, useDovecot } from '../../providers/testing/dovecot';
import { insertImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog } from '../../store/testing/host';
import { insertRow } from '../../store/testing/seed';
import type { ArchiveMessageInput } from '../archive/types';
import { writeBackupArchive } from '../archive/writer';
import { insertBackupJob, insertBackupSnapshot } from '../backupService';
import { message, pythonZip, useArchiveHost, writeInput } from '../testing/archiveHost';
import { analyzeServerStorage, NO_SNAPSHOT_TEXT, purgeServerMessages } from './purge';

const fx = useArchiveHost();
const dovecot = useDovecot();
beforeAll(async () => {
  await runMigrations(quietLog);
});
afterEach(() => vi.restoreAllMocks());

const NOW = Date.UTC(2026, 5, 1, 12, 0, 0);
const DAY = 86_400_000;

interface Stored {
  uid: number;
  folder: string;
  date: number;
  mid: string | null;
  size?: number | null;
  thread?: string;
}

const idOf = (account: string, s: Stored) => `imap-${account}-${s.folder}-${s.uid}`;

// Server copies (UIDs 1, 2, ... per folder, in order) and their rows.
async function account(id: string, user: string, stored: Stored[], folders: string[] = []): Promise<void> {
  if (folders.length) await dovecot().createFolders(user, folders);
  for (const s of stored) {
    await dovecot().save(user, s.folder, `Subject: ${s.folder} ${s.uid}\nMessage-ID: <${s.mid ?? `none-${s.uid}`}>\n\nbody ${s.uid}\n`);
  }
  await insertImapAccount({
    id, email: `${id}@example.org`, displayName: null, avatarUrl: null, imapHost: HOST,
    imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: HOST, smtpPort: 1, smtpSecurity: 'none',
    imapUsername: user, authMethod: 'password', password: PAGE_USER_PASSWORD, acceptInvalidCerts: false,
  });
  const db = await getDb();
  for (const s of stored) {
    const thread = s.thread ?? `th-${s.folder}-${s.uid}`;
    await db.execute('INSERT OR IGNORE INTO threads (id, account_id, subject, last_message_at) VALUES ($1, $2, $3, $4)', [thread, id, 's', s.date]);
    await insertRow(db, 'messages', {
      id: idOf(id, s), account_id: id, thread_id: thread, subject: `${s.folder} ${s.uid}`, date: s.date,
      raw_size: s.size === undefined ? 1000 : s.size, message_id_header: s.mid,
    });
  }
  clearAllProviders();
}

async function snapshot(accountId: string, path: string, messages: ArchiveMessageInput[], createdAt: number): Promise<void> {
  await writeBackupArchive(writeInput(path, messages, { accountId }));
  const jobId = `job_${createdAt}_${accountId}`;
  await insertBackupJob({ id: jobId, accountId, jobType: 'full', status: 'completed' });
  await insertBackupSnapshot({
    id: `snap_${createdAt}_${accountId}`, accountId, jobId, archiveFilePath: path, folderCursors: {},
    messageCount: messages.length, totalSizeBytes: 1, createdAt,
  });
}

const archived = (accountId: string, s: Stored, extra: Partial<ArchiveMessageInput> = {}) =>
  message(idOf(accountId, s), { folderPath: s.folder, date: s.date, messageIdHeader: s.mid, ...extra });

async function serverUids(user: string, folder: string): Promise<number[]> {
  const out = await dovecot().doveadm(['search', '-u', user, 'mailbox', folder, 'all']);
  return out.trim().split('\n').filter(Boolean).map((line) => Number(line.trim().split(/\s+/)[1]));
}

async function storedIds(accountId: string): Promise<string[]> {
  const rows = await (await getDb()).select<{ id: string }>('SELECT id FROM messages WHERE account_id = $1 ORDER BY id', [accountId]);
  return rows.map((r) => r.id);
}

describe('purging an IMAP account', () => {
  it('removes only messages a verified archive holds as real copies, and keeps rows whose server delete failed', async () => {
    const user = dovecot().freshUser('purge');
    const old = NOW - 400 * DAY;
    const backed1: Stored = { uid: 1, folder: 'INBOX', date: old, mid: 'b1@example.org', thread: 'th-shared' };
    const backed2: Stored = { uid: 2, folder: 'INBOX', date: old + 1000, mid: null, size: null };
    const substitute: Stored = { uid: 3, folder: 'INBOX', date: old, mid: 'sub@example.org' };
    const otherMid: Stored = { uid: 4, folder: 'INBOX', date: old, mid: 'real@example.org' };
    const later: Stored = { uid: 5, folder: 'INBOX', date: NOW - DAY, mid: 'new@example.org', thread: 'th-shared' };
    const gone: Stored = { uid: 1, folder: 'Gone', date: old, mid: 'gone@example.org' };
    await account('pg1', user, [backed1, backed2, substitute, otherMid, later, gone], ['Gone']);
    await snapshot('pg1', `${fx.folder}/purge-full.dovrell`, [
      archived('pg1', backed1),
      archived('pg1', backed2),
      archived('pg1', substitute, { substitute: true }),
      // The same local id, another message: the store's copy is not this one.
      archived('pg1', otherMid, { messageIdHeader: 'other@example.org' }),
      archived('pg1', gone),
    ], NOW / 1000 - 3600);
    await dovecot().doveadm(['mailbox', 'delete', '-u', user, '-s', 'Gone']);

    const analysis = await analyzeServerStorage('pg1', NOW);
    expect(analysis).toMatchObject({
      totalMessages: 6,
      totalEstimatedBytes: 5 * 1000 + 51_200,
      backedUp: { count: 3, estimatedBytes: 2000 + 51_200 },
      ageBreakdown: { older1Year: { count: 3 }, older2Years: { count: 0 }, trashAndSpam: { count: 0 } },
    });
    expect(analysis.latestBackupSnapshot).toMatchObject({ archivePath: `${fx.folder}/purge-full.dovrell`, totalMessages: 5 });

    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const phases: string[] = [];
    const result = await purgeServerMessages({ accountId: 'pg1', ageFilter: 'all_backed_up', now: NOW, onProgress: (p) => phases.push(p.phase) });
    expect(result).toMatchObject({ purgedCount: 2, bytesFreed: 1000 + 51_200, freedMegabytes: ((1000 + 51_200) / 1048576).toFixed(2), failedCount: 1 });
    expect(result.backupVerifiedPath).toBe(`${fx.folder}/purge-full.dovrell`);
    expect(result.firstError).toMatch(/^SELECT Gone failed/);
    expect(error).toHaveBeenCalledWith('Failed to permanentDelete thread th-Gone-1 on server:', expect.anything());
    expect(phases[0]).toBe('Verifying integrity of local backup archive before purge...');
    expect(await serverUids(user, 'INBOX')).toEqual([3, 4, 5]);
    expect(await storedIds('pg1')).toEqual([idOf('pg1', gone), idOf('pg1', substitute), idOf('pg1', otherMid), idOf('pg1', later)].sort());
    // The shared thread keeps its row and its later message.
    expect(await (await getDb()).select('SELECT id FROM threads WHERE account_id = $1 AND id = $2', ['pg1', 'th-shared'])).toHaveLength(1);
  });

  it('an age choice with nothing old enough purges nothing', async () => {
    const user = dovecot().freshUser('purge-young');
    const young: Stored = { uid: 1, folder: 'INBOX', date: NOW - 10 * DAY, mid: 'y@example.org' };
    await account('pg2', user, [young]);
    await snapshot('pg2', `${fx.folder}/purge-young.dovrell`, [archived('pg2', young)], NOW / 1000);
    const result = await purgeServerMessages({ accountId: 'pg2', ageFilter: 'older_3m', now: NOW });
    expect(result).toMatchObject({ purgedCount: 0, bytesFreed: 0, freedMegabytes: '0.00', failedCount: 0 });
    expect(await serverUids(user, 'INBOX')).toEqual([1]);
  });
});

describe('the safety guards', () => {
  it('an account without a snapshot, or an unknown one, is refused', async () => {
    await account('pg3', dovecot().freshUser('purge-none'), []);
    await expect(purgeServerMessages({ accountId: 'pg3', ageFilter: 'older_1y' })).rejects.toThrow(new Error(NO_SNAPSHOT_TEXT));
    await expect(purgeServerMessages({ accountId: 'nobody', ageFilter: 'older_1y' })).rejects.toThrow('Account not found: nobody');
    await expect(analyzeServerStorage('nobody')).rejects.toThrow('Account not found: nobody');
  });

  it('a latest archive with one damaged entry, or without a digest list, stops the purge before any deletion', async () => {
    const user = dovecot().freshUser('purge-bad');
    const s: Stored = { uid: 1, folder: 'INBOX', date: NOW - 400 * DAY, mid: 'bad@example.org' };
    await account('pg4', user, [s]);
    const path = `${fx.folder}/purge-bad.dovrell`;
    await snapshot('pg4', path, [archived('pg4', s, { rawMime: 'Subject: x\r\n\r\n' + 'y'.repeat(4000) })], NOW / 1000 - 10);
    const { readFileSync, writeFileSync } = await import('node:fs');
    const bytes = readFileSync(path);
    const name = Buffer.from(`messages/INBOX/${idOf('pg4', s)}.eml`);
    bytes[bytes.indexOf(name) + name.length + 4] ^= 0x5a;
    writeFileSync(path, bytes);
    await expect(purgeServerMessages({ accountId: 'pg4', ageFilter: 'all_backed_up', now: NOW })).rejects.toThrow(
      'Safety Guard Triggered: Local archive validation failed (1 corrupted files). Purge aborted to protect your emails.',
    );
    // A newer snapshot whose archive lists no digests proves nothing.
    const listless = `${fx.folder}/purge-listless.dovrell`;
    pythonZip(listless, {
      'dovrell.json': JSON.stringify({ formatVersion: '1.0.0', sourceAccount: { email: 'x@example.org' } }),
      'index/messages.json': JSON.stringify([{ id: idOf('pg4', s), emlPath: 'm.eml', sha256: 'ab' }]),
      'm.eml': 'Subject: x\r\n\r\n',
    });
    await insertBackupJob({ id: 'job_listless', accountId: 'pg4', jobType: 'full', status: 'completed' });
    await insertBackupSnapshot({ id: 'snap_listless', accountId: 'pg4', jobId: 'job_listless', archiveFilePath: listless, folderCursors: {}, messageCount: 1, totalSizeBytes: 1, createdAt: NOW / 1000 });
    await expect(purgeServerMessages({ accountId: 'pg4', ageFilter: 'all_backed_up', now: NOW })).rejects.toThrow(
      /^Safety Guard Triggered: Local archive validation failed \(\d+ corrupted files\)/,
    );
    expect(await serverUids(user, 'INBOX')).toEqual([1]);
    expect(await storedIds('pg4')).toEqual([idOf('pg4', s)]);
  });
});
