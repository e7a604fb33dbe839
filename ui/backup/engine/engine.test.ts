import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { EmailFolder } from '../../providers/emailProvider';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog } from '../../store/testing/host';
import { insertRow } from '../../store/testing/seed';
import { readArchive, readArchiveAttachment, readArchiveMessage } from '../archive/reader';
import { getBackupJob, getLatestSnapshot } from '../backupService';
import { useArchiveHost } from '../testing/archiveHost';
import { cancelBackupJob, executeAccountBackup, executeIncrementalBackup, setEngineDeps } from './run';
import { CANCELLED_TEXT } from './types';

const fx = useArchiveHost();
const ACCOUNT = 'acc-h';
const EMAIL = 'name.surname@host.example';
const CLOCK = new Date(Date.UTC(2026, 2, 4, 5, 6, 7));

const folder = (name: string, path = name): EmailFolder => ({
  id: path.toLowerCase(),
  name,
  path,
  type: 'user',
  specialUse: null,
  delimiter: '/',
  messageCount: 0,
  unreadCount: 0,
});

interface Stored {
  id: string;
  folder: string | null;
  uid: number;
  date: number;
  raw?: string;
}

// Sources (sent as UTF-8); hosted messages' labels.
let raws = new Map<string, string>();
let labels = new Map<string, string[]>();
let failRaw = new Set<string>();
let onFetch: (id: string) => Promise<void> = async () => {};
let listed: EmailFolder[] = [];
let clock = CLOCK;

async function store(m: Stored): Promise<void> {
  const db = await getDb();
  await insertRow(db, 'threads', { id: `t-${m.id}`, account_id: ACCOUNT, subject: m.id });
  await insertRow(db, 'messages', {
    id: m.id,
    account_id: ACCOUNT,
    thread_id: `t-${m.id}`,
    from_address: 'ann@example.org',
    from_name: 'Ann',
    to_addresses: 'bob@example.org, carl@example.org',
    cc_addresses: 'dora@example.org',
    subject: `About ${m.id}`,
    date: m.date,
    internal_date: m.date,
    body_html: `<p>${m.id}</p>`,
    message_id_header: `<${m.id}@example.org>`,
    imap_folder: m.folder,
    imap_uid: m.folder ? m.uid : null,
  });
  if (m.folder) {
    await db.execute(
      `INSERT INTO folder_sync_state (account_id, folder_path, uidvalidity, last_uid) VALUES ($1, $2, 7, $3)
       ON CONFLICT(account_id, folder_path) DO UPDATE SET last_uid = MAX(last_uid, $3)`,
      [ACCOUNT, m.folder, m.uid],
    );
  }
  raws.set(m.id, m.raw ?? `Message-ID: <${m.id}@example.org>\r\nSubject: ${m.id}\r\n\r\nbody of ${m.id}\r\n`);
}

beforeAll(async () => {
  await runMigrations(quietLog);
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts WHERE id = $1', [ACCOUNT]);
  await db.execute('DELETE FROM folder_sync_state WHERE account_id = $1', [ACCOUNT]);
  await insertRow(db, 'accounts', { id: ACCOUNT, email: EMAIL, provider: 'imap', display_name: 'Name' });
  raws = new Map();
  labels = new Map();
  failRaw = new Set();
  onFetch = async () => {};
  clock = CLOCK;
  listed = [folder('INBOX'), folder('2024: Q1', 'Sent Items/2024: Q1'), folder('Entwürfe'), folder('Trash')];
  setEngineDeps({
    now: () => clock,
    provider: async () => ({
      listFolders: async () => listed,
      fetchRawMessage: async (id) => {
        await onFetch(id);
        if (failRaw.has(id)) throw new Error('connection reset');
        return { bytes: Buffer.from(raws.get(id)!), labelIds: labels.get(id) ?? null };
      },
      fetchAttachment: async (_id, part) => {
        if (part === 'bad') throw new Error('gone');
        return { data: Buffer.from(`content of ${part}`).toString('base64'), size: 13 };
      },
    }),
  });
  for (const name of readdirSync(fx.folder)) {
    // Each test starts with an empty backup folder.
    await (await import('node:fs/promises')).rm(join(fx.folder, name), { force: true });
  }
});
afterEach(() => setEngineDeps(null));

describe('a full backup', () => {
  it('writes the chosen folders into the backup folder under its dated name, originals unchanged', async () => {
    const latin1 = 'Subject: caf\u00e9\r\nContent-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\nd\u00e9j\u00e0\r\n';
    await store({ id: 'i1', folder: 'INBOX', uid: 1, date: 3000, raw: latin1 });
    await store({ id: 's1', folder: 'Sent Items/2024: Q1', uid: 4, date: 2000 });
    await store({ id: 'u1', folder: 'Entwürfe', uid: 9, date: 1000 });
    await store({ id: 'x1', folder: 'Trash', uid: 2, date: 4000 });
    failRaw.add('s1');
    const db = await getDb();
    await insertRow(db, 'attachments', { id: 'att1', message_id: 'i1', account_id: ACCOUNT, filename: 'a.txt', mime_type: 'text/plain', imap_part_id: '2' });
    await insertRow(db, 'attachments', { id: 'att2', message_id: 'i1', account_id: ACCOUNT, filename: 'b.txt', imap_part_id: 'bad' });

    const started: string[] = [];
    const result = await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full', onJobStarted: (id) => started.push(id) });
    expect(result.archiveFilePath).toBe(join(fx.folder, 'tamsel_backup_name_surname_host_example_2026-03-04-05-06-07.dovrell'));
    expect(started).toEqual([result.jobId]);
    expect(result.jobId).toMatch(/^job_\d+_[0-9a-z]{1,6}$/);
    expect(result.scopeReport).toEqual({
      includedFolders: ['INBOX', '2024: Q1', 'Entwürfe'],
      skippedFolders: ['Trash'],
      failedMessagesCount: 0,
      unsupportedFeatures: [],
    });

    const archive = await readArchive(result.archiveFilePath);
    expect(archive.messages.map((m) => m.id)).toEqual(['i1', 's1', 'u1']);
    const byId = Object.fromEntries(archive.messages.map((m) => [m.id, m]));
    expect(byId.i1.messageIdHeader).toBe('<i1@example.org>');
    expect(byId.i1.substitute).toBeUndefined();
    expect(byId.s1.substitute).toBe(true);
    expect(byId.i1.attachments.map((a) => a.attachmentId)).toEqual(['att1']);
    const original = await readArchiveMessage(result.archiveFilePath, byId.i1.emlPath);
    expect(Buffer.from(original).toString('utf8')).toBe(latin1);
    const attachment = await readArchiveAttachment(result.archiveFilePath, byId.i1.attachments[0].archivePath);
    expect(Buffer.from(attachment).toString()).toBe('content of 2');

    const substitute = Buffer.from(await readArchiveMessage(result.archiveFilePath, byId.s1.emlPath)).toString();
    expect(substitute.split('\r\n\r\n')[0].split('\r\n').map((l) => l.slice(0, l.indexOf(':')))).toEqual([
      'From', 'To', 'Cc', 'Subject', 'Date', 'Message-ID', 'MIME-Version', 'Content-Type',
    ]);
    expect(substitute).toContain('From: "Ann" <ann@example.org>\r\n');
    // The body is read from the store for the substitute alone.
    expect(substitute.endsWith('\r\n\r\n<p>s1</p>')).toBe(true);

    const job = await getBackupJob(result.jobId);
    expect(job).toMatchObject({
      status: 'completed',
      jobType: 'full',
      totalFolders: 3,
      processedFolders: 3,
      totalMessages: 3,
      processedMessages: 3,
      archiveFilePath: result.archiveFilePath,
      archiveSize: result.archiveSizeBytes,
      totalBytes: result.archiveSizeBytes,
      archiveSha256: result.archiveSha256,
      completedAt: CLOCK.getTime() / 1000,
    });
    expect(JSON.parse(job!.checkpointData!)).toEqual({ substituteMessages: 1, failedMessages: 0 });
    const snapshot = await getLatestSnapshot(ACCOUNT);
    expect(snapshot).toMatchObject({ jobId: result.jobId, messageCount: 3, totalSizeBytes: result.archiveSizeBytes });
    expect(snapshot!.folderCursors['INBOX']).toEqual({ uidvalidity: 7, lastUid: 1 });
  });

  it('with only bin folders listed, the INBOX record stands in and nothing stored elsewhere is written', async () => {
    listed = [folder('TRASH'), folder('spam'), folder('Bin'), folder('Junk')];
    await store({ id: 'x1', folder: 'TRASH', uid: 1, date: 1000 });
    const result = await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full' });
    expect(result.scopeReport.includedFolders).toEqual(['INBOX']);
    expect(result.scopeReport.skippedFolders).toEqual(['TRASH', 'spam', 'Bin', 'Junk']);
    const archive = await readArchive(result.archiveFilePath);
    expect(archive.folders).toEqual([
      { id: 'inbox', name: 'INBOX', path: 'INBOX', type: 'system', specialUse: '\\Inbox', delimiter: '/', messageCount: 0 },
    ]);
    expect(archive.messages).toEqual([]);
    expect((await getLatestSnapshot(ACCOUNT))!.messageCount).toBe(0);
  });

  it('two accounts backed up in one millisecond both complete', async () => {
    await insertRow(await getDb(), 'accounts', { id: 'acc-other', email: 'other@host.example', provider: 'imap' });
    try {
      const a = await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full' });
      const b = await executeAccountBackup({ accountId: 'acc-other', backupType: 'full' });
      expect((await getLatestSnapshot('acc-other'))!.jobId).toBe(b.jobId);
      expect((await getLatestSnapshot(ACCOUNT))!.jobId).toBe(a.jobId);
    } finally {
      await (await getDb()).execute('DELETE FROM accounts WHERE id = $1', ['acc-other']);
    }
  });

  it('an unknown account fails before a job exists', async () => {
    await expect(executeAccountBackup({ accountId: 'nobody', backupType: 'full' })).rejects.toThrow('Account nobody not found');
  });
});

describe('an incremental backup', () => {
  it('takes mail synced during the previous run and mail with an old date; with nothing new it keeps the count', async () => {
    for (let i = 1; i <= 3; i += 1) await store({ id: `m${i}`, folder: 'INBOX', uid: i, date: 1000 * i });
    // While the full run fetches, a new message arrives and is synced.
    let arrived = false;
    onFetch = async () => {
      if (arrived) return;
      arrived = true;
      await store({ id: 'during', folder: 'INBOX', uid: 10, date: 500 });
    };
    const full = await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full' });
    expect((await readArchive(full.archiveFilePath)).messages.map((m) => m.id)).toEqual(['m3', 'm2', 'm1']);
    onFetch = async () => {};
    // Delivered later with a Date header a year old.
    await store({ id: 'old', folder: 'INBOX', uid: 11, date: 1 });
    clock = new Date(CLOCK.getTime() + 60_000);
    // The run takes a while: it is still dated by its start.
    onFetch = async () => {
      clock = new Date(CLOCK.getTime() + 90_000);
    };
    const inc = await executeIncrementalBackup({ accountId: ACCOUNT, backupType: 'incremental' });
    onFetch = async () => {};
    expect((await getBackupJob(inc.jobId))!.completedAt).toBe(CLOCK.getTime() / 1000 + 60);
    expect(inc.archiveFilePath).toBe(join(fx.folder, 'tamsel_incremental_name_surname_host_example_2026-03-04-05-07-07.dovrell'));
    expect((await readArchive(inc.archiveFilePath)).messages.map((m) => m.id).sort()).toEqual(['during', 'old']);
    expect(inc).toMatchObject({ newMessagesCount: 2, totalMessagesCount: 5 });
    expect(inc.jobId).toMatch(/^job_inc_/);
    expect((await getBackupJob(inc.jobId))!.jobType).toBe('incremental');

    clock = new Date(CLOCK.getTime() + 120_000);
    const none = await executeIncrementalBackup({ accountId: ACCOUNT, backupType: 'incremental' });
    expect((await readArchive(none.archiveFilePath)).messages).toEqual([]);
    expect(none).toMatchObject({ newMessagesCount: 0, totalMessagesCount: 5 });
    expect((await getLatestSnapshot(ACCOUNT))!.messageCount).toBe(5);
  });

  it('a folder whose UIDVALIDITY changed is taken whole', async () => {
    await store({ id: 'm1', folder: 'INBOX', uid: 1, date: 1000 });
    await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full' });
    const db = await getDb();
    await db.execute('UPDATE folder_sync_state SET uidvalidity = 8 WHERE account_id = $1', [ACCOUNT]);
    clock = new Date(CLOCK.getTime() + 60_000);
    const inc = await executeIncrementalBackup({ accountId: ACCOUNT, backupType: 'incremental' });
    expect(inc.newMessagesCount).toBe(1);
  });

  it('without a snapshot runs a full backup', async () => {
    await store({ id: 'm1', folder: 'INBOX', uid: 1, date: 1000 });
    const inc = await executeIncrementalBackup({ accountId: ACCOUNT, backupType: 'incremental' });
    expect(inc.jobId).toMatch(/^job_\d/);
    expect(inc).toMatchObject({ newMessagesCount: 1, totalMessagesCount: 1 });
    expect(inc.archiveFilePath).toContain('tamsel_backup_');
  });
});

describe('Trash and Spam', () => {
  it.each<[string, Record<string, unknown>, string[]]>([
    ['a full run leaves them out by default', { backupType: 'full' }, ['i1']],
    ['a full run told to include them writes them', { backupType: 'full', excludeFolders: [], includeTrashAndSpam: true }, ['x1', 'i1']],
  ])('%s', async (_name, options, ids) => {
    await store({ id: 'i1', folder: 'INBOX', uid: 1, date: 1000 });
    await store({ id: 'x1', folder: 'Trash', uid: 1, date: 2000 });
    const result = await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full', ...options });
    expect((await readArchive(result.archiveFilePath)).messages.map((m) => m.id)).toEqual(ids);
  });

  it('an incremental run leaves out what the dashboard excludes, and takes it later from where it stood', async () => {
    await store({ id: 'i1', folder: 'INBOX', uid: 1, date: 1000 });
    await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full' });
    await store({ id: 'i2', folder: 'INBOX', uid: 2, date: 2000 });
    await store({ id: 'x1', folder: 'Trash', uid: 1, date: 2000 });
    clock = new Date(CLOCK.getTime() + 60_000);
    const off = await executeIncrementalBackup({ accountId: ACCOUNT, backupType: 'incremental', excludeFolders: ['Spam', 'Trash', 'Junk', 'Bin'] });
    expect((await readArchive(off.archiveFilePath)).messages.map((m) => m.id)).toEqual(['i2']);
    expect(off.scopeReport.skippedFolders).toEqual(['Trash']);
    clock = new Date(CLOCK.getTime() + 120_000);
    const on = await executeIncrementalBackup({ accountId: ACCOUNT, backupType: 'incremental', excludeFolders: [], includeTrashAndSpam: true });
    expect((await readArchive(on.archiveFilePath)).messages.map((m) => m.id)).toEqual(['x1']);
  });
});

describe('cancelling', () => {
  it.each(['full', 'incremental'] as const)('a %s run ends "cancelled" and leaves no file at the target', async (kind) => {
    await store({ id: 'm1', folder: 'INBOX', uid: 1, date: 1000 });
    if (kind === 'incremental') {
      await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full' });
      await store({ id: 'm2', folder: 'INBOX', uid: 2, date: 2000 });
      clock = new Date(CLOCK.getTime() + 60_000);
    }
    let jobId = '';
    onFetch = async () => {
      expect(cancelBackupJob(jobId)).toBe(true);
    };
    const run = kind === 'full' ? executeAccountBackup : executeIncrementalBackup;
    await expect(run({ accountId: ACCOUNT, backupType: kind, onJobStarted: (id) => (jobId = id) })).rejects.toThrow(CANCELLED_TEXT);
    const job = await getBackupJob(jobId);
    expect(job).toMatchObject({ status: 'cancelled', errorMessage: CANCELLED_TEXT });
    expect(existsSync(job!.archiveFilePath!)).toBe(false);
    expect(readdirSync(fx.folder).filter((n) => !n.startsWith('tamsel_backup_') || kind === 'full')).toEqual([]);
    expect(cancelBackupJob(jobId)).toBe(false);
  });

  it('an unknown or finished job cannot be cancelled', async () => {
    const done = await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full' });
    expect(cancelBackupJob(done.jobId)).toBe(false);
    expect(cancelBackupJob('job_0_none')).toBe(false);
  });
});
