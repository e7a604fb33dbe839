import { beforeEach, describe, expect, it } from 'vitest';
import type { ImapFolder } from '../../shell/commands';
import { insertImapAccount } from '../../store/accounts';
import { upsertLabel } from '../../store/labels';
import { migratedAccess, useStoreHost } from '../../store/testing/host';
import type { SqlHandle } from '../../store/types';
import {
  filterHiddenFolders,
  getImapMessageLabels,
  getRoleFolderPath,
  mapFolderToLabel,
  syncFoldersToLabels,
  type FolderLabel,
} from './imapFolderMapping';

const folder = (path: string, fields: Partial<ImapFolder> = {}): ImapFolder => ({
  path,
  raw_path: path,
  name: path.split('/').pop()!,
  delimiter: '/',
  special_use: null,
  exists: 0,
  unseen: 0,
  ...fields,
});

const system = (labelId: string, labelName: string): FolderLabel => ({ labelId, labelName, type: 'system' });

describe('mapFolderToLabel', () => {
  it.each<[string, ImapFolder, FolderLabel]>([
    ['INBOX without attributes', folder('INBOX'), system('INBOX', 'Inbox')],
    ['Inbox in another case', folder('Inbox'), system('INBOX', 'Inbox')],
    ['Sent Items by name', folder('Sent Items'), system('SENT', 'Sent')],
    ['\\Sent on a folder named Outbox', folder('Outbox', { special_use: '\\Sent' }), system('SENT', 'Sent')],
    ['Archives by name', folder('Archives'), system('archive', 'Archive')],
    ['[Gmail]/Sent Mail by its path', folder('[Gmail]/Sent Mail'), system('SENT', 'Sent')],
    ['[Gmail]/All Mail', folder('[Gmail]/All Mail'), system('all-mail', 'All Mail')],
    ['\\All', folder('Everything', { special_use: '\\All' }), system('all-mail', 'All Mail')],
    ['\\Important', folder('Wichtig', { special_use: '\\Important' }), system('IMPORTANT', 'Important')],
    ['\\Flagged', folder('Markiert', { special_use: '\\Flagged' }), system('STARRED', 'Starred')],
    ['\\Junk', folder('Unwanted', { special_use: '\\Junk' }), system('SPAM', 'Spam')],
    ['\\Drafts', folder('Entwürfe', { special_use: '\\Drafts' }), system('DRAFT', 'Drafts')],
    ['\\Trash', folder('Papierkorb', { special_use: '\\Trash' }), system('TRASH', 'Trash')],
    ['French drafts', folder('Brouillons'), system('DRAFT', 'Drafts')],
    ['Deleted Items', folder('Deleted Items'), system('TRASH', 'Trash')],
    ['Junk E-mail', folder('Junk E-mail'), system('SPAM', 'Spam')],
    // The attribute wins over the name.
    ['\\Trash on a folder named Sent', folder('Sent', { special_use: '\\Trash' }), system('TRASH', 'Trash')],
    // Whole texts only: the path does not match, the name does.
    ['INBOX/Sent by its name', folder('INBOX/Sent'), system('SENT', 'Sent')],
    ['an attribute the table does not know falls back to the name', folder('Spam', { special_use: '\\Memos' }), system('SPAM', 'Spam')],
    ['Sent Messages', folder('Sent Messages'), { labelId: 'folder-Sent Messages', labelName: 'Sent Messages', type: 'user' }],
    ['Receipts/2024', folder('Receipts/2024'), { labelId: 'folder-Receipts/2024', labelName: '2024', type: 'user' }],
    ['a decoded non-ASCII path keeps its case', folder('Projekte/Übersicht', { raw_path: 'Projekte/&ANw-bersicht' }), { labelId: 'folder-Projekte/Übersicht', labelName: 'Übersicht', type: 'user' }],
    ['an unknown attribute and name', folder('Memos', { special_use: '\\Memos' }), { labelId: 'folder-Memos', labelName: 'Memos', type: 'user' }],
    // Names every plain object has are folders like any other.
    ['constructor', folder('constructor', { special_use: 'constructor' }), { labelId: 'folder-constructor', labelName: 'constructor', type: 'user' }],
    ['__proto__', folder('__proto__'), { labelId: 'folder-__proto__', labelName: '__proto__', type: 'user' }],
  ])('%s', (_, input, expected) => {
    expect(mapFolderToLabel(input)).toEqual(expected);
  });
});

describe('filterHiddenFolders', () => {
  it('drops only the hosted service containers', () => {
    const folders = ['INBOX', '[Gmail]', '[Gmail]/Sent Mail', '[Google Mail]', '[GMAIL]', '[Gmail]x', 'Gmail'].map((p) => folder(p));
    expect(filterHiddenFolders(folders).map((f) => f.path)).toEqual(['INBOX', '[Gmail]/Sent Mail', '[Gmail]x', 'Gmail']);
  });
});

describe('getImapMessageLabels', () => {
  const user: FolderLabel = { labelId: 'folder-Receipts/2024', labelName: '2024', type: 'user' };
  it.each([
    [false, true, true, ['folder-Receipts/2024', 'UNREAD', 'STARRED', 'DRAFT']],
    [true, false, false, ['folder-Receipts/2024']],
    [false, false, false, ['folder-Receipts/2024', 'UNREAD']],
    [true, true, false, ['folder-Receipts/2024', 'STARRED']],
    [true, false, true, ['folder-Receipts/2024', 'DRAFT']],
  ])('read %s, flagged %s, draft %s: %j', (isRead, isStarred, isDraft, labels) => {
    expect(getImapMessageLabels(user, isRead, isStarred, isDraft)).toEqual(labels);
  });
});

describe('labels in the store', () => {
  useStoreHost();
  let db: SqlHandle;
  beforeEach(async () => {
    db = await (await migratedAccess()).getDb();
    for (const id of ['acc', 'other']) {
      await insertImapAccount(
        {
          id, email: `${id}@example.org`, displayName: null, avatarUrl: null, imapHost: 'h', imapPort: 993,
          imapSecurity: 'tls', smtpHost: 'h', smtpPort: 465, smtpSecurity: 'tls', authMethod: 'password',
          password: 'p', acceptInvalidCerts: false,
        },
        db,
      );
    }
  });

  const labels = (accountId = 'acc') =>
    db.select<Record<string, unknown>>(
      'SELECT id, name, type, color_bg, imap_folder_path, imap_special_use FROM labels WHERE account_id = $1 ORDER BY id',
      [accountId],
    );

  it('syncFoldersToLabels writes one label per folder with the raw path, then UNREAD', async () => {
    await upsertLabel({ id: 'folder-Work', accountId: 'acc', name: 'Old', type: 'user', colorBg: '#000000', imapSpecialUse: '\\Memos' }, db);
    await syncFoldersToLabels(
      'acc',
      [
        folder('INBOX'),
        folder('Sent', { special_use: '\\Sent' }),
        // Same role: the later folder leaves its path on the label.
        folder('Sent Items'),
        folder('Entwürfe', { raw_path: 'Entw&APw-rfe' }),
        folder('Work'),
      ],
      db,
    );
    expect(await labels()).toEqual([
      { id: 'INBOX', name: 'Inbox', type: 'system', color_bg: null, imap_folder_path: 'INBOX', imap_special_use: null },
      { id: 'SENT', name: 'Sent', type: 'system', color_bg: null, imap_folder_path: 'Sent Items', imap_special_use: '\\Sent' },
      { id: 'UNREAD', name: 'Unread', type: 'system', color_bg: null, imap_folder_path: null, imap_special_use: null },
      { id: 'folder-Entwürfe', name: 'Entwürfe', type: 'user', color_bg: null, imap_folder_path: 'Entw&APw-rfe', imap_special_use: null },
      // Name and colour follow the folder; a special use learnt before stays.
      { id: 'folder-Work', name: 'Work', type: 'user', color_bg: null, imap_folder_path: 'Work', imap_special_use: '\\Memos' },
    ]);
    expect(await labels('other')).toEqual([]);
  });

  it('syncFoldersToLabels with no folders still writes UNREAD', async () => {
    await syncFoldersToLabels('acc', [], db);
    expect((await labels()).map((l) => l.id)).toEqual(['UNREAD']);
  });

  it('getRoleFolderPath: the attribute first, else the role label learnt from a folder, else null', async () => {
    await syncFoldersToLabels(
      'acc',
      [
        folder('Gesendet', { special_use: '\\Sent' }),
        folder('Archives'),
        folder('Entwürfe', { raw_path: 'Entw&APw-rfe', special_use: '\\Drafts' }),
      ],
      db,
    );
    // A hosted-style TRASH label without a folder path is no folder.
    await upsertLabel({ id: 'TRASH', accountId: 'acc', name: 'Trash', type: 'system' }, db);
    await syncFoldersToLabels('other', [folder('Junk', { special_use: '\\Junk' })], db);
    const cases: [string, string | null][] = [
      ['\\Sent', 'Gesendet'],
      ['\\Archive', 'Archives'],
      ['\\Drafts', 'Entw&APw-rfe'],
      ['\\Trash', null],
      ['\\Junk', null],
      ['\\Flagged', null],
      ['\\Nothing', null],
    ];
    for (const [role, path] of cases) {
      expect(await getRoleFolderPath('acc', role, db), role).toBe(path);
    }
    expect(await getRoleFolderPath('other', '\\Junk', db)).toBe('Junk');
  });
});
