// The viewer's reads on an archive the backup engine wrote from the run's
// Dovecot: the shown body is the decoded text part, and the bytes an export
// writes are the server's own, 8-bit body included.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { clearAllProviders } from '../../providers/emailProvider';
import '../../providers/imap/imapProvider';
import { imapDeltaSync } from '../../providers/imap/imapDeltaSync';
import { imapInitialSync } from '../../providers/imap/imapSync';
import { setImapSyncEngines } from '../../providers/syncEngines';
import { resetSyncManagerForTests, triggerSync } from '../../providers/syncManager';
import { HOST, PAGE_USER_PASSWORD, useDovecot } from '../../providers/testing/dovecot';
import { insertImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog } from '../../store/testing/host';
import { writeBytes } from '../../views/files/fileIo';
import { executeAccountBackup } from '../engine/run';
import { useArchiveHost } from '../testing/archiveHost';
import { filterArchiveMessages, getOpenArchive, importArchive } from '../catalogue';
import { folderButtons } from './folderButtons';
import { readBodies } from './viewerActions';

const fx = useArchiveHost();
const dovecot = useDovecot();

beforeAll(async () => {
  await runMigrations(quietLog);
  setImapSyncEngines({ imapInitialSync, imapDeltaSync });
});

const LATIN1 = Buffer.concat([
  Buffer.from('From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: caf\r\nMessage-ID: <viewer-latin@example.org>\r\n'),
  Buffer.from('Date: Mon, 02 Mar 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n'),
  Buffer.from('Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n'),
  Buffer.from([0x64, 0xe9, 0x6a, 0xe0, 0x20, 0x76, 0x75, 0x0d, 0x0a]),
]);

describe('an engine-written archive of a Dovecot account in the viewer', () => {
  it('shows the decoded body and exports the server bytes', async () => {
    const user = dovecot().freshUser('vw1');
    const file = join(fx.home, 'vw1.eml');
    writeFileSync(file, LATIN1);
    const url = `imap://${HOST}:${dovecot().port('none')}/INBOX`;
    execFileSync('curl', ['-s', '--fail', '-u', `${user}:${PAGE_USER_PASSWORD}`, '-T', file, url]);
    await insertImapAccount({
      id: 'vw1', email: 'viewer@host.example', displayName: null, avatarUrl: null, imapHost: HOST,
      imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: HOST, smtpPort: 1, smtpSecurity: 'none',
      imapUsername: user, authMethod: 'password', password: PAGE_USER_PASSWORD, acceptInvalidCerts: false,
    });
    clearAllProviders();
    resetSyncManagerForTests();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    try {
      await triggerSync(['vw1']);
    } finally {
      vi.restoreAllMocks();
    }
    const [row] = await (await getDb()).select<{ imap_uid: number }>('SELECT imap_uid FROM messages WHERE account_id = $1', ['vw1']);
    const onServer = execFileSync('curl', ['-s', '--fail', '-u', `${user}:${PAGE_USER_PASSWORD}`, `${url};UID=${row.imap_uid}`]);

    const result = await executeAccountBackup({ accountId: 'vw1', backupType: 'full' });
    const session = await importArchive(result.archiveFilePath);
    const [entry] = session.messages;
    expect((await readBodies(result.archiveFilePath, entry.emlPath)).bodyText?.trim()).toBe('déjà vu');

    // What "Export .EML" writes: the entry's bytes through the fs facility.
    const exported = join(fx.folder, 'exported.eml');
    await writeBytes(exported, await (await getOpenArchive(result.archiveFilePath)).readMessage(entry.emlPath));
    expect(readFileSync(exported).equals(onServer)).toBe(true);
    expect(readFileSync(exported).equals(LATIN1)).toBe(true);
  });

  it('gives each folder a button of its own that lists its messages, two folders of one role apart', async () => {
    const user = dovecot().freshUser('vw2');
    const folders = ['Sent', 'Sent Items', 'Projects/2024'];
    await dovecot().createFolders(user, folders);
    for (const [i, folder] of ['INBOX', ...folders].entries()) {
      await dovecot().save(user, folder, `From: ann@example.org\r\nSubject: in ${folder}\r\nMessage-ID: <vw2-${i}@example.org>\r\nDate: Mon, 02 Mar 2026 1${i}:00:00 +0000\r\n\r\nbody\r\n`);
    }
    await insertImapAccount({
      id: 'vw2', email: 'folders@host.example', displayName: null, avatarUrl: null, imapHost: HOST,
      imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: HOST, smtpPort: 1, smtpSecurity: 'none',
      imapUsername: user, authMethod: 'password', password: PAGE_USER_PASSWORD, acceptInvalidCerts: false,
    });
    clearAllProviders();
    resetSyncManagerForTests();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    try {
      await triggerSync(['vw2']);
    } finally {
      vi.restoreAllMocks();
    }
    const result = await executeAccountBackup({ accountId: 'vw2', backupType: 'full' });
    const session = await importArchive(result.archiveFilePath);
    const buttons = folderButtons(session.folders);
    expect(new Set(buttons.map((b) => b.key)).size).toBe(buttons.length);
    const listed = Object.fromEntries(buttons.map((b) => [b.label, filterArchiveMessages(session.messages, '', b.key).map((m) => m.subject)]));
    expect(listed).toMatchObject({
      Inbox: ['in INBOX'],
      Sent: ['in Sent'],
      'Sent (Sent Items)': ['in Sent Items'],
      '2024': ['in Projects/2024'],
    });
  }, 60_000);
});
