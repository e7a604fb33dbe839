// Folder labels from a real server's LIST: names that need quoting, escaping
// or modified UTF-7 are stored as the server sent them, and those stored
// names work as folder arguments of the next commands.
import { beforeEach, describe, expect, it } from 'vitest';
import { insertImapAccount } from '../../store/accounts';
import { migratedAccess, useStoreHost } from '../../store/testing/host';
import type { SqlHandle } from '../../store/types';
import { useDovecot } from '../testing/dovecot';
import { filterHiddenFolders, getRoleFolderPath, syncFoldersToLabels } from './imapFolderMapping';
import { imapGetFolderStatus, imapListFolders, type ImapConfig } from './imapCommands';

useStoreHost();
const dovecot = useDovecot();

let db: SqlHandle;
let config: ImapConfig;

// Once for the file, from the first test on: a server that did not start
// then fails each test rather than the file's set-up.
let prepared: Promise<void> | null = null;
const prepare = () =>
  (prepared ??= (async () => {
    db = await (await migratedAccess()).getDb();
    await insertImapAccount(
      {
        id: 'alice-acc', email: 'alice@example.org', displayName: null, avatarUrl: null, imapHost: '127.0.0.1',
        imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: 1, smtpSecurity: 'none',
        imapUsername: 'alice', authMethod: 'password', password: 'secret', acceptInvalidCerts: false,
      },
      db,
    );
    config = dovecot().imapConfig('alice', 'secret');
    await syncFoldersToLabels('alice-acc', filterHiddenFolders(await imapListFolders(config)), db);
  })());
beforeEach(() => prepare());

interface LabelRow {
  id: string;
  name: string;
  type: string;
  imap_folder_path: string | null;
  imap_special_use: string | null;
}

const labels = () =>
  db.select<LabelRow>(
    "SELECT id, name, type, imap_folder_path, imap_special_use FROM labels WHERE account_id = 'alice-acc' ORDER BY id",
  );

describe("alice's folders as labels", () => {
  it('one label per folder, with the raw path', async () => {
    expect(await labels()).toEqual([
      { id: 'DRAFT', name: 'Drafts', type: 'system', imap_folder_path: 'Drafts', imap_special_use: '\\Drafts' },
      { id: 'INBOX', name: 'Inbox', type: 'system', imap_folder_path: 'INBOX', imap_special_use: '\\Inbox' },
      { id: 'SENT', name: 'Sent', type: 'system', imap_folder_path: 'Sent', imap_special_use: '\\Sent' },
      { id: 'SPAM', name: 'Spam', type: 'system', imap_folder_path: 'Junk', imap_special_use: '\\Junk' },
      { id: 'TRASH', name: 'Trash', type: 'system', imap_folder_path: 'Trash', imap_special_use: '\\Trash' },
      { id: 'UNREAD', name: 'Unread', type: 'system', imap_folder_path: null, imap_special_use: null },
      { id: 'archive', name: 'Archive', type: 'system', imap_folder_path: 'Archive', imap_special_use: '\\Archive' },
      { id: 'folder-Back\\slash', name: 'Back\\slash', type: 'user', imap_folder_path: 'Back\\slash', imap_special_use: null },
      { id: 'folder-Entwürfe', name: 'Entwürfe', type: 'user', imap_folder_path: 'Entw&APw-rfe', imap_special_use: null },
      { id: 'folder-Parent', name: 'Parent', type: 'user', imap_folder_path: 'Parent', imap_special_use: null },
      { id: 'folder-Parent/Child', name: 'Child', type: 'user', imap_folder_path: 'Parent/Child', imap_special_use: null },
      { id: 'folder-Quote"d', name: 'Quote"d', type: 'user', imap_folder_path: 'Quote"d', imap_special_use: null },
    ]);
  });

  it('the stored paths name the folders on the server', async () => {
    for (const label of await labels()) {
      if (label.imap_folder_path === null || label.id === 'folder-Parent') continue;
      const status = await imapGetFolderStatus(config, label.imap_folder_path);
      expect(status.uidvalidity, label.id).toBeGreaterThan(0);
    }
    // The container exists only to hold Child.
    await expect(imapGetFolderStatus(config, 'Parent')).rejects.toMatch(/failed: .*Mailbox doesn't exist: Parent/);
  });

  it('getRoleFolderPath finds the role folders', async () => {
    const roles = ['\\Sent', '\\Drafts', '\\Trash', '\\Junk', '\\Archive', '\\Flagged'];
    const paths = await Promise.all(roles.map((role) => getRoleFolderPath('alice-acc', role, db)));
    expect(Object.fromEntries(roles.map((role, i) => [role, paths[i]]))).toEqual({
      '\\Sent': 'Sent',
      '\\Drafts': 'Drafts',
      '\\Trash': 'Trash',
      '\\Junk': 'Junk',
      '\\Archive': 'Archive',
      '\\Flagged': null,
    });
  });

  it('a second pass over the same folders changes nothing', async () => {
    const before = await labels();
    await syncFoldersToLabels('alice-acc', filterHiddenFolders(await imapListFolders(config)), db);
    expect(await labels()).toEqual(before);
  });
});
