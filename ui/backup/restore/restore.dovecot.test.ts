// Restores into the run's Dovecot through the real host: the server returns
// each message's archive bytes, with the archived flags and internal date.
import { execFileSync } from 'node:child_process';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { useClockForTests } from '../../providers/clock';
import '../../providers/imap/imapProvider';
import { imapDeltaSync } from '../../providers/imap/imapDeltaSync';
import { imapInitialSync } from '../../providers/imap/imapSync';
import { setTestOnlyTokenUrl } from '../../providers/imap/oauthProviders';
import { setImapSyncEngines } from '../../providers/syncEngines';
import { forgetTokens, HOST, PAGE_USER_PASSWORD, useDovecot } from '../../providers/testing/dovecot';
import { ManualClock } from '../../providers/testing/manualClock';
import { syncQuietly } from '../../providers/testing/quietSync';
import { addImapAccount } from '../../providers/testing/syncFixtures';
import { FakeTokenEndpoint } from '../../providers/testing/oauthFakes';
import { buildImapConfig } from '../../providers/imap/imapCommands';
import { getImapCredential } from '../../providers/imap/imapCredential';
import { imapSearchAllUids } from '../../shell/commands';
import { getAccount, insertOAuthImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog } from '../../store/testing/host';
import { insertRow } from '../../store/testing/seed';
import { readArchiveMessage } from '../archive/reader';
import type { ArchiveMessageInput } from '../archive/types';
import { writeBackupArchive } from '../archive/writer';
import { message, useArchiveHost, writeInput } from '../testing/archiveHost';
import { RESTORE_BATCH, analyzeRestore, restoreArchive } from './restore';

const fx = useArchiveHost();
const dovecot = useDovecot();
const undo: (() => void)[] = [];

beforeAll(async () => {
  await runMigrations(quietLog);
  setImapSyncEngines({ imapInitialSync, imapDeltaSync });
});
afterEach(() => {
  while (undo.length) undo.pop()!();
  vi.restoreAllMocks();
});

// Within the sync's window (internal dates of the last year), so that a
// sync brings the restored mail back into the store.
const BASE = Math.floor(Date.now() / 86_400_000) * 86_400_000 - 20 * 86_400_000;
const D_LATIN = BASE + 13 * 3_600_000 + 4 * 60_000 + 5_000;
const D_NOTICE = BASE + 86_400_000 + 8 * 3_600_000;
const D_OLD = BASE + 2 * 86_400_000;

const rfc = (ms: number) => new Date(ms).toUTCString().replace('GMT', '+0000');
const LATIN1 = Buffer.concat([
  Buffer.from('From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: caf\xe9 ISO\r\nMessage-ID: <latin@example.org>\r\n', 'latin1'),
  Buffer.from(`Date: ${rfc(D_LATIN)}\r\nMIME-Version: 1.0\r\n`),
  Buffer.from('Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n'),
  Buffer.from([0x64, 0xe9, 0x6a, 0xe0, 0x20, 0x76, 0x75, 0xff, 0x0d, 0x0a]),
]);
const mail = (subject: string, id: string, ms: number) =>
  `From: Bob <bob@example.org>\r\nTo: me@example.org\r\nSubject: ${subject}\r\nMessage-ID: <${id}>\r\nDate: ${rfc(ms)}\r\n\r\nBody of ${id}\r\n`;

function entry(id: string, folderPath: string, raw: string | Uint8Array, date: number, subject: string, flags: { isRead: boolean; isStarred: boolean }, messageIdHeader: string | null): ArchiveMessageInput {
  return message(id, { folderPath, folderId: folderPath, rawMime: raw, date, subject, messageIdHeader, ...flags });
}

function curlFetch(user: string, folder: string, uid: number): Buffer {
  const url = `imap://${HOST}:${dovecot().port('none')}/${encodeURIComponent(folder)};UID=${uid}`;
  return execFileSync('curl', ['-s', '--fail', '-u', `${user}:${PAGE_USER_PASSWORD}`, url]);
}

async function fetched(user: string, folder: string, fields: string): Promise<string[][]> {
  const out = await dovecot().doveadm(['-f', 'tab', 'fetch', '-u', user, fields, 'mailbox', folder, 'all']);
  return out.trimEnd().split('\n').slice(1).map((line) => line.split('\t'));
}

const sync = (id: string) => syncQuietly([id], { fresh: true });

describe('restoring into an IMAP account', () => {
  it('sends the archive bytes with flags and dates, maps folders, and skips what the account holds', async () => {
    const user = dovecot().freshUser('restore');
    await dovecot().createFolders(user, ['Restored']);
    await addImapAccount(dovecot(), user, dovecot().port('none'), 'rs1');
    // Already on the account: its Message-ID in the same second as the archived copy.
    const db = await getDb();
    await insertRow(db, 'threads', { id: 'th-present', account_id: 'rs1', subject: 'Present', last_message_at: D_OLD });
    await insertRow(db, 'messages', {
      id: 'present-local', account_id: 'rs1', thread_id: 'th-present', subject: 'Present (edited)',
      date: D_OLD + 400, message_id_header: '<PRESENT@example.org>',
    });

    const path = `${fx.folder}/restore-source.dovrell`;
    const read = { isRead: true, isStarred: false };
    await writeBackupArchive(writeInput(path, [
      entry('a', 'INBOX', LATIN1, D_LATIN, 'café ISO', { isRead: false, isStarred: false }, 'latin@example.org'),
      // Two notifications of one subject in one second: different mail.
      entry('b', 'INBOX', mail('Notice', 'n1@example.org', D_NOTICE), D_NOTICE, 'Notice', read, 'n1@example.org'),
      entry('c', 'INBOX', mail('Notice', 'n2@example.org', D_NOTICE), D_NOTICE + 300, 'Notice', { isRead: true, isStarred: true }, 'n2@example.org'),
      entry('d', 'Old Folder', mail('Present', 'present@example.org', D_OLD), D_OLD, 'Present', read, 'present@example.org'),
      entry('e', 'Old Folder', mail('Moved', 'e@example.org', D_OLD), D_OLD, 'Moved', read, 'e@example.org'),
    ]));

    const analysis = await analyzeRestore(path, 'rs1');
    expect(analysis).toMatchObject({
      totalMessagesInArchive: 5,
      totalFolders: 2,
      duplicatesFound: 1,
      messagesToRestore: 4,
      folderMappings: [
        { sourceFolder: 'INBOX', targetFolder: 'INBOX', messageCount: 3 },
        { sourceFolder: 'Old Folder', targetFolder: 'Old Folder', messageCount: 2 },
      ],
    });

    const progress: string[] = [];
    const result = await restoreArchive({
      archiveFilePath: path,
      targetAccountId: 'rs1',
      folderMappings: { 'Old Folder': 'Restored' },
      onProgress: (n, total, text) => progress.push(`${n}/${total} ${text}`),
    });
    expect(result).toEqual({ totalProcessed: 5, restoredCount: 4, duplicatesSkipped: 1, failedCount: 0, errors: [] });
    expect(progress[0]).toBe('1/5 Restoring message 1/5: café ISO');
    expect(progress.at(-1)).toBe('5/5 Restore complete!');

    // Flags first: fetching a body over IMAP marks it seen. \Recent is the server's.
    const flags = (await fetched(user, 'INBOX', 'flags')).map(([f]) => f.split(' ').filter((x) => x && x !== '\\Recent').sort().join(' '));
    expect(flags).toEqual(['', '\\Seen', '\\Flagged \\Seen']);
    // Byte for byte as the archive holds them, 8-bit Latin-1 included.
    const archived = async (emlPath: string) => Buffer.from(await readArchiveMessage(path, emlPath));
    expect(curlFetch(user, 'INBOX', 1).equals(LATIN1)).toBe(true);
    expect(curlFetch(user, 'INBOX', 2).equals(await archived('messages/INBOX/b.eml'))).toBe(true);
    expect(curlFetch(user, 'INBOX', 3).equals(await archived('messages/INBOX/c.eml'))).toBe(true);
    expect(curlFetch(user, 'Restored', 1).equals(await archived('messages/Old_Folder/e.eml'))).toBe(true);
    // The archived dates, to the second, as internal dates (doveadm shows UTC).
    const iso = (ms: number) => new Date(Math.floor(ms / 1000) * 1000).toISOString().replace('T', ' ').slice(0, 19);
    expect(await fetched(user, 'INBOX', 'date.received')).toEqual([[iso(D_LATIN)], [iso(D_NOTICE)], [iso(D_NOTICE + 300)]]);
    expect(await fetched(user, 'Restored', 'date.received')).toEqual([[iso(D_OLD)]]);
    expect(await dovecot().doveadm(['mailbox', 'list', '-u', user])).not.toContain('Old Folder');

    // Once the account has synchronised what came back, nothing is sent again.
    await sync('rs1');
    const again = await restoreArchive({ archiveFilePath: path, targetAccountId: 'rs1', folderMappings: { 'Old Folder': 'Restored' } });
    expect(again).toMatchObject({ restoredCount: 0, duplicatesSkipped: 5, failedCount: 0 });
    expect(await fetched(user, 'INBOX', 'uid')).toEqual([['1'], ['2'], ['3']]);

    // With skipping off, every message is sent; without the mapping the
    // server has no "Old Folder", and its two messages fail alone.
    const all = await restoreArchive({ archiveFilePath: path, targetAccountId: 'rs1', skipExistingDuplicates: false });
    expect(all).toMatchObject({ restoredCount: 3, duplicatesSkipped: 0, failedCount: 2 });
    expect(all.errors.map((e) => e.messageId)).toEqual(['d', 'e']);
    expect(all.errors[0].error).toMatch(/^APPEND failed: no response: code: Some\(TryCreate\)/);
    expect(await fetched(user, 'INBOX', 'uid')).toHaveLength(6);
  });

  it('a folder with a non-ASCII name is the server\'s folder of that name', async () => {
    const user = dovecot().freshUser('restore-utf7');
    await dovecot().createFolders(user, ['Entwürfe & Co']);
    await addImapAccount(dovecot(), user, dovecot().port('none'), 'rs-utf7');
    const path = `${fx.folder}/restore-utf7.dovrell`;
    await writeBackupArchive(writeInput(path, [
      entry('u1', 'Entwürfe & Co', mail('Draft', 'u1@example.org', D_OLD), D_OLD, 'Draft', { isRead: true, isStarred: false }, 'u1@example.org'),
    ]));
    const r = await restoreArchive({ archiveFilePath: path, targetAccountId: 'rs-utf7' });
    expect(r.errors).toEqual([]);
    expect(r).toMatchObject({ restoredCount: 1, failedCount: 0 });
    expect(await fetched(user, 'Entwürfe & Co', 'hdr.subject')).toEqual([['Draft']]);
  });

  it('names a missing target account', async () => {
    await expect(analyzeRestore(`${fx.folder}/restore-source.dovrell`, 'nobody')).rejects.toThrow('Target account nobody not found');
    await expect(restoreArchive({ archiveFilePath: `${fx.folder}/restore-source.dovrell`, targetAccountId: 'nobody' })).rejects.toThrow(
      'Target account nobody not found',
    );
  });
});

describe('restoring into an OAuth IMAP account', () => {
  it('renews the token between batches when it runs out mid-restore and loses nothing', async () => {
    const endpoint = await FakeTokenEndpoint.start();
    undo.push(setTestOnlyTokenUrl(endpoint.url));
    const clock = new ManualClock();
    undo.push(useClockForTests(clock));
    const first = await endpoint.issue();
    // From the renewal on, the server no longer takes the first token.
    const issue = endpoint.issue.bind(endpoint);
    endpoint.issue = async () => {
      await forgetTokens([first]);
      return issue();
    };
    await insertOAuthImapAccount({
      id: 'rs-oauth', email: 'carol@example.org', displayName: null, avatarUrl: null, imapHost: HOST,
      imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: HOST, smtpPort: 1, smtpSecurity: 'none',
      imapUsername: 'carol', acceptInvalidCerts: false, accessToken: first, refreshToken: 'rt-1',
      tokenExpiresAt: clock.nowMs() / 1000 + 400, oauthProvider: 'yahoo', oauthClientId: 'client-1', oauthClientSecret: 's',
    });
    // carol's mailbox is shared with other files: count what lands in it.
    const folder = 'INBOX';
    const carolUids = async () => {
      const account = (await getAccount('rs-oauth'))!;
      return imapSearchAllUids(buildImapConfig(account, await getImapCredential(account)), folder);
    };
    const before = (await carolUids()).length;
    const count = RESTORE_BATCH + 5;
    const path = `${fx.folder}/restore-oauth.dovrell`;
    await writeBackupArchive(writeInput(path, Array.from({ length: count }, (_, i) =>
      entry(`o${i}`, folder, mail(`O ${i}`, `o${i}@example.org`, D_OLD + i * 1000), D_OLD + i * 1000, `O ${i}`, { isRead: true, isStarred: false }, `o${i}@example.org`))));
    try {
      const result = await restoreArchive({
        archiveFilePath: path,
        targetAccountId: 'rs-oauth',
        onProgress: (n) => {
          // The first batch has gone out: the token now has 200 s left.
          if (n === RESTORE_BATCH + 1) clock.advance(200_000);
        },
      });
      expect(result).toMatchObject({ restoredCount: count, failedCount: 0, errors: [] });
      expect(endpoint.calls).toHaveLength(1);
      expect((await carolUids()).length).toBe(before + count);
    } finally {
      await endpoint.close();
    }
  });
});
