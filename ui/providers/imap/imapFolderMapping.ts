// An IMAP account's folders as the store's labels: a folder with a role
// becomes that role's system label, any other folder a user label of its own.
// Labels keep the folder's name exactly as the server sent it, which is what
// every later command must send back.
import { dbOf } from '../../store/handle';
import { upsertLabel } from '../../store/labels';
import type { SqlHandle } from '../../store/types';
import type { ImapFolder } from './imapCommands';

export type SpecialUse =
  | '\\Inbox'
  | '\\Sent'
  | '\\Drafts'
  | '\\Trash'
  | '\\Junk'
  | '\\Archive'
  | '\\Flagged'
  | '\\All'
  | '\\Important';

export interface FolderLabel {
  labelId: string;
  labelName: string;
  type: 'system' | 'user';
}

const system = (labelId: string, labelName: string): FolderLabel => Object.freeze({ labelId, labelName, type: 'system' });

export const SPECIAL_USE_LABELS: Readonly<Record<SpecialUse, FolderLabel>> = Object.freeze({
  '\\Inbox': system('INBOX', 'Inbox'),
  '\\Sent': system('SENT', 'Sent'),
  '\\Drafts': system('DRAFT', 'Drafts'),
  '\\Trash': system('TRASH', 'Trash'),
  '\\Junk': system('SPAM', 'Spam'),
  '\\Archive': system('archive', 'Archive'),
  '\\Flagged': system('STARRED', 'Starred'),
  '\\All': system('all-mail', 'All Mail'),
  '\\Important': system('IMPORTANT', 'Important'),
});

// For servers that mark no roles: whole lower-cased paths or names.
export const FOLDER_NAME_SPECIAL_USE: Readonly<Record<string, SpecialUse>> = Object.freeze({
  inbox: '\\Inbox',
  sent: '\\Sent',
  'sent items': '\\Sent',
  'sent mail': '\\Sent',
  drafts: '\\Drafts',
  draft: '\\Drafts',
  draftbox: '\\Drafts',
  brouillons: '\\Drafts',
  trash: '\\Trash',
  'deleted items': '\\Trash',
  'deleted messages': '\\Trash',
  bin: '\\Trash',
  corbeille: '\\Trash',
  junk: '\\Junk',
  'junk e-mail': '\\Junk',
  spam: '\\Junk',
  archive: '\\Archive',
  archives: '\\Archive',
  flagged: '\\Flagged',
  starred: '\\Flagged',
  'all mail': '\\All',
  '[gmail]/all mail': '\\All',
  '[gmail]/sent mail': '\\Sent',
  '[gmail]/drafts': '\\Drafts',
  '[gmail]/spam': '\\Junk',
  '[gmail]/trash': '\\Trash',
  '[gmail]/starred': '\\Flagged',
  '[gmail]/important': '\\Important',
});

// The system label that stands for a role when no label carries the role's
// attribute (a folder found by its name).
export const ROLE_LABEL_IDS: Readonly<Partial<Record<string, string>>> = Object.freeze({
  '\\Trash': 'TRASH',
  '\\Junk': 'SPAM',
  '\\Sent': 'SENT',
  '\\Drafts': 'DRAFT',
  '\\Archive': 'archive',
});

export const UNREAD_LABEL = Object.freeze({ id: 'UNREAD', name: 'Unread', type: 'system' as const });

// The hosted service's containers, which only group its role folders.
const HIDDEN_FOLDER_PATHS = new Set(['[gmail]', '[google mail]']);

const roleLabel = (specialUse: string | null | undefined): FolderLabel | null =>
  specialUse && Object.hasOwn(SPECIAL_USE_LABELS, specialUse) ? SPECIAL_USE_LABELS[specialUse as SpecialUse] : null;

const roleByName = (text: string): SpecialUse | null => {
  const key = text.toLowerCase();
  return Object.hasOwn(FOLDER_NAME_SPECIAL_USE, key) ? FOLDER_NAME_SPECIAL_USE[key] : null;
};

type MappedFolder = Pick<ImapFolder, 'path' | 'name' | 'special_use'>;

export function mapFolderToLabel(folder: MappedFolder): FolderLabel {
  const byAttribute = roleLabel(folder.special_use);
  if (byAttribute) return byAttribute;
  const byName = roleByName(folder.path) ?? roleByName(folder.name);
  if (byName) return SPECIAL_USE_LABELS[byName];
  return { labelId: `folder-${folder.path}`, labelName: folder.name, type: 'user' };
}

// The folder's label first, then the flags' labels in a fixed order.
export function getImapMessageLabels(
  folderLabel: FolderLabel,
  isRead: boolean,
  isStarred: boolean,
  isDraft: boolean,
): string[] {
  const labels = [folderLabel.labelId];
  if (!isRead) labels.push('UNREAD');
  if (isStarred) labels.push('STARRED');
  if (isDraft) labels.push('DRAFT');
  return labels;
}

// One label per folder, in list order (two folders of one role: the later
// one's path stays on the label), then UNREAD. Labels of folders that are
// gone stay. A failing statement stops the run; what was written stays.
export async function syncFoldersToLabels(
  accountId: string,
  folders: readonly ImapFolder[],
  on?: SqlHandle,
): Promise<void> {
  for (const folder of folders) {
    const label = mapFolderToLabel(folder);
    await upsertLabel(
      {
        id: label.labelId,
        accountId,
        name: label.labelName,
        type: label.type,
        imapFolderPath: folder.raw_path,
        imapSpecialUse: folder.special_use,
      },
      on,
    );
  }
  await upsertLabel({ id: UNREAD_LABEL.id, accountId, name: UNREAD_LABEL.name, type: UNREAD_LABEL.type }, on);
}

export function filterHiddenFolders<T extends Pick<ImapFolder, 'path'>>(folders: readonly T[]): T[] {
  return folders.filter((folder) => !HIDDEN_FOLDER_PATHS.has(folder.path.toLowerCase()));
}

interface FolderPathRow {
  imap_folder_path: string | null;
  name: string;
}

// The server's name of the account's folder for a role, or null when the
// account has none (the caller then uses its own default name). The label
// that carries the attribute wins; else the role's system label, when it was
// learnt from a folder.
export async function getRoleFolderPath(
  accountId: string,
  specialUse: string,
  on?: SqlHandle,
): Promise<string | null> {
  const db = await dbOf(on);
  const byAttribute = await db.select<FolderPathRow>(
    'SELECT imap_folder_path, name FROM labels WHERE account_id = $1 AND imap_special_use = $2 ORDER BY id LIMIT 1',
    [accountId, specialUse],
  );
  if (byAttribute.length > 0) return byAttribute[0].imap_folder_path ?? byAttribute[0].name;
  const labelId = ROLE_LABEL_IDS[specialUse];
  if (!labelId) return null;
  const byLabel = await db.select<FolderPathRow>(
    'SELECT imap_folder_path, name FROM labels WHERE account_id = $1 AND id = $2 AND imap_folder_path IS NOT NULL',
    [accountId, labelId],
  );
  return byLabel.length > 0 ? (byLabel[0].imap_folder_path ?? byLabel[0].name) : null;
}
