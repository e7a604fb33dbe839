// A hosted-mail purge on the API fake deletes the selected messages one by
// one, never the rest of their thread; a thread left with no message goes.
import { beforeAll, describe, expect, it } from 'vitest';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog } from '../../store/testing/host';
import { insertRow } from '../../store/testing/seed';
import { writeBackupArchive } from '../archive/writer';
import { insertBackupJob, insertBackupSnapshot } from '../backupService';
import { message, useArchiveHost, writeInput } from '../testing/archiveHost';
import { useHostedAccount } from '../../providers/testing/hostedAccount';
import { purgeServerMessages } from './purge';

const fx = useArchiveHost();
const { fake } = useHostedAccount('hosted-p');
beforeAll(async () => {
  await runMigrations(quietLog);
});

const NOW = Date.UTC(2026, 5, 1);
const OLD = NOW - 800 * 86_400_000;

describe('purging a hosted-mail account', () => {
  it('of a half-selected thread, deletes exactly the selected messages', async () => {
    await fake().addMail(
      { id: 'g1', threadId: 'gt', raw: 'Subject: old\r\n\r\nold\r\n', labelIds: ['INBOX'] },
      { id: 'g2', threadId: 'gt', raw: 'Subject: Re: old\r\n\r\nnew\r\n', labelIds: ['INBOX'] },
    );
    const db = await getDb();
    await insertRow(db, 'threads', { id: 'gt', account_id: 'hosted-p', subject: 'old', last_message_at: NOW });
    await insertRow(db, 'messages', { id: 'g1', account_id: 'hosted-p', thread_id: 'gt', subject: 'old', date: OLD, raw_size: 10 });
    await insertRow(db, 'messages', { id: 'g2', account_id: 'hosted-p', thread_id: 'gt', subject: 'Re: old', date: NOW - 86_400_000, raw_size: 10 });
    const path = `${fx.folder}/hosted-purge.dovrell`;
    // Both are backed up; only the first is old enough.
    await writeBackupArchive(writeInput(path, [message('g1', { date: OLD }), message('g2', { date: NOW - 86_400_000 })], { accountId: 'hosted-p', provider: 'gmail_api' }));
    await insertBackupJob({ id: 'job_h', accountId: 'hosted-p', jobType: 'full', status: 'completed' });
    await insertBackupSnapshot({ id: 'snap_h', accountId: 'hosted-p', jobId: 'job_h', archiveFilePath: path, folderCursors: {}, messageCount: 2, totalSizeBytes: 1, createdAt: NOW / 1000 });
    await fake().clearRequests();

    const result = await purgeServerMessages({ accountId: 'hosted-p', ageFilter: 'older_2y', now: NOW });
    expect(result).toMatchObject({ purgedCount: 1, bytesFreed: 10, failedCount: 0 });
    const deletes = (await fake().requests()).filter((r) => r.method === 'DELETE').map((r) => r.path);
    expect(deletes).toEqual(['/messages/g1']);
    const thread = (await fake().state()).threads.find((t) => t.id === 'gt');
    expect(thread?.messages.map((m) => m.id)).toEqual(['g2']);
    expect((await db.select<{ id: string }>('SELECT id FROM messages WHERE account_id = $1', ['hosted-p'])).map((r) => r.id)).toEqual(['g2']);
    expect((await db.select<{ id: string }>('SELECT id FROM threads WHERE account_id = $1', ['hosted-p'])).map((r) => r.id)).toEqual(['gt']);
  });

  it('a thread whose every message was purged leaves the store too; a refused one stays', async () => {
    await fake().addMail(
      { id: 'a1', threadId: 'ta', raw: 'Subject: a\r\n\r\na\r\n', labelIds: ['INBOX'] },
      { id: 'a2', threadId: 'ta', raw: 'Subject: Re: a\r\n\r\nb\r\n', labelIds: ['SENT'] },
      { id: 'b1', threadId: 'tb', raw: 'Subject: b\r\n\r\nb\r\n', labelIds: ['INBOX'] },
    );
    const db = await getDb();
    for (const t of ['ta', 'tb']) await insertRow(db, 'threads', { id: t, account_id: 'hosted-p', subject: t, last_message_at: NOW });
    for (const [id, t] of [['a1', 'ta'], ['a2', 'ta'], ['b1', 'tb']]) {
      await insertRow(db, 'messages', { id, account_id: 'hosted-p', thread_id: t, subject: id, date: OLD, raw_size: 10 });
    }
    const path = `${fx.folder}/hosted-purge-all.dovrell`;
    await writeBackupArchive(writeInput(path, ['a1', 'a2', 'b1'].map((id) => message(id, { date: OLD })), { accountId: 'hosted-p', provider: 'gmail_api' }));
    await insertBackupJob({ id: 'job_a', accountId: 'hosted-p', jobType: 'full', status: 'completed' });
    await insertBackupSnapshot({ id: 'snap_a', accountId: 'hosted-p', jobId: 'job_a', archiveFilePath: path, folderCursors: {}, messageCount: 3, totalSizeBytes: 1, createdAt: NOW / 1000 });
    await fake().script({ path: '/messages/b1', method: 'DELETE', status: 403 });

    const result = await purgeServerMessages({ accountId: 'hosted-p', ageFilter: 'older_2y', now: NOW });
    expect(result).toMatchObject({ purgedCount: 2, failedCount: 1 });
    expect((await db.select<{ id: string }>('SELECT id FROM threads WHERE account_id = $1', ['hosted-p'])).map((r) => r.id)).toEqual(['tb']);
  });
});
