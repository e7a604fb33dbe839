// Full backups of an IMAP account on the run's Dovecot: the host fetches
// each message into the archive, so the archive holds the server's bytes.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { getEmailProvider } from '../../providers/emailProvider';
import '../../providers/imap/imapProvider';
import { imapDeltaSync } from '../../providers/imap/imapDeltaSync';
import { imapInitialSync } from '../../providers/imap/imapSync';
import { setImapSyncEngines } from '../../providers/syncEngines';
import { HOST, PAGE_USER_PASSWORD, useDovecot } from '../../providers/testing/dovecot';
import { syncQuietly } from '../../providers/testing/quietSync';
import { addImapAccount } from '../../providers/testing/syncFixtures';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog } from '../../store/testing/host';
import { readArchive, readArchiveAttachment, readArchiveMessage } from '../archive/reader';
import { getBackupJob, getLatestSnapshot } from '../backupService';
import { useArchiveHost } from '../testing/archiveHost';
import { cancelBackupJob, executeAccountBackup, executeIncrementalBackup, setEngineDeps } from './run';
import { CANCELLED_TEXT } from './types';
import { invoke } from '../../shell/invoke';

const fx = useArchiveHost();
const dovecot = useDovecot();
const CLOCK = new Date(Date.UTC(2026, 2, 4, 5, 6, 7));

beforeAll(async () => {
  await runMigrations(quietLog);
  setImapSyncEngines({ imapInitialSync, imapDeltaSync });
});
afterEach(() => setEngineDeps(null));

const LATIN1 = Buffer.concat([
  Buffer.from('From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: caf\r\nMessage-ID: <latin@example.org>\r\n'),
  Buffer.from('Date: Mon, 02 Mar 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n'),
  Buffer.from('Content-Type: multipart/mixed; boundary="b1"\r\n\r\n--b1\r\n'),
  Buffer.from('Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n'),
  Buffer.from([0x64, 0xe9, 0x6a, 0xe0, 0x20, 0x76, 0x75, 0x0d, 0x0a]),
  Buffer.from('--b1\r\nContent-Type: application/octet-stream; name="data.bin"\r\n'),
  Buffer.from('Content-Disposition: attachment; filename="data.bin"\r\nContent-Transfer-Encoding: base64\r\n\r\n'),
  Buffer.from(`${Buffer.from([0, 1, 2, 250, 251, 252]).toString('base64')}\r\n--b1--\r\n`),
]);

const plain = (subject: string, date: string) =>
  `From: Bob <bob@example.org>\nTo: me@example.org\nSubject: ${subject}\nMessage-ID: <${subject}@example.org>\nDate: ${date}\n\nBody of ${subject}\n`;

function curlFetch(user: string, folderUrl: string, uid: number): Buffer {
  return execFileSync('curl', ['-s', '--fail', '-u', `${user}:${PAGE_USER_PASSWORD}`, `imap://${HOST}:${dovecot().port('none')}/${folderUrl};UID=${uid}`]);
}

// Not fresh: it also runs from inside a backup, whose provider must stay.
const sync = (id: string) => syncQuietly([id]);

async function account(id: string, email: string): Promise<string> {
  const user = dovecot().freshUser(id);
  await dovecot().createFolders(user, ['Sent Items/2024: Q1', 'Entwürfe', 'Trash']);
  const file = join(fx.home, `${id}.eml`);
  writeFileSync(file, LATIN1);
  execFileSync('curl', ['-s', '--fail', '-u', `${user}:${PAGE_USER_PASSWORD}`, '-T', file, `imap://${HOST}:${dovecot().port('none')}/INBOX`]);
  await dovecot().save(user, 'Sent Items/2024: Q1', plain('sent-q1', 'Tue, 03 Mar 2026 10:00:00 +0000'));
  await dovecot().save(user, 'Entwürfe', plain('draft', 'Wed, 04 Mar 2026 01:00:00 +0000'));
  await dovecot().save(user, 'Trash', plain('binned', 'Wed, 04 Mar 2026 02:00:00 +0000'));
  await addImapAccount(dovecot(), user, dovecot().port('none'), id, email);
  await syncQuietly([id], { fresh: true });
  return user;
}

// Each test sets up a mailbox with doveadm and curl, syncs it and backs it up:
// a dozen processes and connections, more than the default limit allows on a
// machine that builds and tests in parallel.
const SERVER_WORK = { timeout: 60_000 };

describe('a full backup of an IMAP account', SERVER_WORK, () => {
  it('holds the server bytes of every included folder, attachments as the sync numbered them', async () => {
    const user = await account('dv1', 'name.surname@host.example');
    const db = await getDb();
    const stored = await db.select<{ id: string; imap_folder: string; imap_uid: number }>(
      'SELECT id, imap_folder, imap_uid FROM messages WHERE account_id = $1 ORDER BY date DESC',
      ['dv1'],
    );
    // The non-ASCII folder is stored under its IMAP name.
    const drafts = 'Entw&APw-rfe';
    expect(stored.map((m) => m.imap_folder).sort()).toEqual([drafts, 'INBOX', 'Sent Items/2024: Q1', 'Trash'].sort());
    setEngineDeps({ now: () => CLOCK });
    const result = await executeAccountBackup({ accountId: 'dv1', backupType: 'full' });
    expect(result.archiveFilePath).toBe(join(fx.folder, 'tamsel_backup_name_surname_host_example_2026-03-04-05-06-07.dovrell'));
    expect(result.scopeReport.skippedFolders).toContain('Trash');
    const archive = await readArchive(result.archiveFilePath);
    expect(archive.messages.map((m) => m.folderPath).sort()).toEqual(['Entwürfe', 'INBOX', 'Sent Items/2024: Q1'].sort());
    for (const entry of archive.messages) {
      const row = stored.find((m) => m.id === entry.id)!;
      const eml = Buffer.from(await readArchiveMessage(result.archiveFilePath, entry.emlPath));
      if (entry.folderPath === 'INBOX') {
        expect(eml.equals(curlFetch(user, 'INBOX', row.imap_uid))).toBe(true);
        expect(eml.equals(LATIN1)).toBe(true);
        expect(entry.messageIdHeader).toBe('latin@example.org');
        expect(entry.attachments).toHaveLength(1);
        const [att] = await db.select<{ part: string }>('SELECT COALESCE(imap_part_id, gmail_attachment_id) AS part FROM attachments WHERE id = $1', [entry.attachments[0].attachmentId]);
        const viaCommand = await invoke<string>('imap_fetch_attachment', {
          config: dovecot().imapConfig(user, PAGE_USER_PASSWORD),
          folder: 'INBOX',
          uid: row.imap_uid,
          partId: att.part,
        });
        const bytes = Buffer.from(await readArchiveAttachment(result.archiveFilePath, entry.attachments[0].archivePath));
        expect(bytes.toString('base64')).toBe(viaCommand);
        expect([...bytes]).toEqual([0, 1, 2, 250, 251, 252]);
      } else {
        const url = row.imap_folder.split('/').map(encodeURIComponent).join('/');
        expect(eml.equals(curlFetch(user, url, row.imap_uid))).toBe(true);
      }
      expect(entry.substitute).toBeUndefined();
    }
    expect(await getBackupJob(result.jobId)).toMatchObject({ status: 'completed', processedMessages: 3, totalMessages: 3 });
  });

  it('a message the server no longer has is written as a marked substitute', async () => {
    const user = await account('dv2', 'other@host.example');
    await dovecot().doveadm(['expunge', '-u', user, 'mailbox', 'Sent Items/2024: Q1', 'all']);
    setEngineDeps({ now: () => new Date(CLOCK.getTime() + 1000) });
    const result = await executeAccountBackup({ accountId: 'dv2', backupType: 'full' });
    const archive = await readArchive(result.archiveFilePath);
    const gone = archive.messages.find((m) => m.folderPath === 'Sent Items/2024: Q1')!;
    expect(gone.substitute).toBe(true);
    const text = Buffer.from(await readArchiveMessage(result.archiveFilePath, gone.emlPath)).toString();
    expect(text.split('\r\n\r\n')[0].split('\r\n').map((l) => l.slice(0, l.indexOf(':')))).toEqual([
      'From', 'To', 'Subject', 'Date', 'Message-ID', 'MIME-Version', 'Content-Type',
    ]);
    expect(text).toContain('\r\nMessage-ID: <sent-q1@example.org>\r\n');
    expect(JSON.parse((await getBackupJob(result.jobId))!.checkpointData!)).toEqual({ substituteMessages: 1, failedMessages: 0 });
  });
});

describe('incremental backups of an IMAP account', SERVER_WORK, () => {
  it('take mail synced while the full backup ran and mail with an old date; nothing new keeps the count', async () => {
    const user = await account('dv3', 'third@host.example');
    let arrived = false;
    let clock = CLOCK.getTime();
    setEngineDeps({
      now: () => new Date(clock),
      // The host is asked for the account's settings once the run has chosen
      // its messages: mail that lands then is the next run's.
      provider: async (accountId) => {
        const real = (await getEmailProvider(accountId)) as Awaited<ReturnType<typeof getEmailProvider>> & { getImapConfig(): Promise<unknown> };
        return {
          listFolders: () => real.listFolders(),
          fetchRawMessage: (id: string) => real.fetchRawMessage(id),
          fetchAttachment: (id: string, part: string) => real.fetchAttachment(id, part),
          getImapConfig: async () => {
            if (!arrived) {
              arrived = true;
              await dovecot().save(user, 'INBOX', plain('during', 'Wed, 04 Mar 2026 04:00:00 +0000'));
              await sync('dv3');
            }
            return real.getImapConfig();
          },
        };
      },
    });
    const full = await executeAccountBackup({ accountId: 'dv3', backupType: 'full' });
    const subjects = async (path: string) => (await readArchive(path)).messages.map((m) => m.subject).sort();
    expect(await subjects(full.archiveFilePath)).toEqual(['caf', 'draft', 'sent-q1']);
    await dovecot().save(user, 'INBOX', plain('old', 'Mon, 03 Mar 2025 10:00:00 +0000'));
    await sync('dv3');
    clock += 60_000;
    const inc = await executeIncrementalBackup({ accountId: 'dv3', backupType: 'incremental' });
    // Trash is not chosen by an incremental either: it takes every folder.
    expect((await subjects(inc.archiveFilePath)).filter((s) => s !== 'binned')).toEqual(['during', 'old']);
    clock += 60_000;
    const none = await executeIncrementalBackup({ accountId: 'dv3', backupType: 'incremental' });
    expect((await readArchive(none.archiveFilePath)).messages).toEqual([]);
    expect(none.totalMessagesCount).toBe(inc.totalMessagesCount);
  });
});

describe('cancelling a run against the server', SERVER_WORK, () => {
  it.each(['full', 'incremental'] as const)('a %s run stopped after its first batch ends "cancelled" and leaves nothing', async (kind) => {
    const id = `dvc_${kind}`;
    const user = await account(id, `${kind}.cancel@host.example`);
    let clock = CLOCK.getTime() + (kind === 'full' ? 10_000 : 20_000);
    setEngineDeps({ now: () => new Date(clock) });
    if (kind === 'incremental') {
      await executeAccountBackup({ accountId: id, backupType: 'full' });
      await dovecot().save(user, 'INBOX', plain(`${kind}-new`, 'Thu, 05 Mar 2026 10:00:00 +0000'));
      await sync(id);
      clock += 60_000;
    }
    const before = new Set(readdirSync(fx.folder));
    let jobId = '';
    let cancelled = false;
    let unfinished: string[] = [];
    const run = kind === 'full' ? executeAccountBackup : executeIncrementalBackup;
    await expect(
      run({
        accountId: id,
        backupType: kind,
        onJobStarted: (started) => (jobId = started),
        // The host has written the batch into the unfinished archive by now.
        onProgress: (p) => {
          if (p.phase !== 'fetching' || p.processedMessages === 0 || cancelled) return;
          unfinished = readdirSync(fx.folder).filter((n) => !before.has(n));
          cancelled = cancelBackupJob(jobId);
        },
      }),
    ).rejects.toThrow(CANCELLED_TEXT);
    expect(cancelled).toBe(true);
    expect(unfinished).toEqual([expect.stringMatching(/^\..*\.part$/)]);
    const job = await getBackupJob(jobId);
    expect(job).toMatchObject({ status: 'cancelled', errorMessage: CANCELLED_TEXT, jobType: kind });
    expect(job!.archiveFilePath).toMatch(new RegExp(`^${fx.folder}/tamsel_${kind === 'full' ? 'backup' : 'incremental'}_`));
    expect(existsSync(job!.archiveFilePath!)).toBe(false);
    // Neither the archive nor its unfinished file is left beside the others.
    expect(readdirSync(fx.folder).filter((n) => !before.has(n))).toEqual([]);
    // The cancelled run leaves no snapshot: the next incremental starts where the last finished one did.
    expect((await getLatestSnapshot(id))?.jobId ?? null).not.toBe(jobId);
  });
});
