// Where backups are written: a folder the user picked, kept in the page's
// local storage, else "TamselBackups" in the documents folder (the home
// folder when there is none).
import { open } from '../../shell/dialog';
import { resolveDirectory } from '../../shell/path';

export const BACKUP_DIR_KEY = 'tamsel_backup_custom_dir';
const FOLDER_NAME = 'TamselBackups';

export function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') ? `${folder}${name}` : `${folder}/${name}`;
}

async function resolved(kind: 'Document' | 'Home'): Promise<string | null> {
  try {
    const path = (await resolveDirectory(kind)).trim();
    return path === '' ? null : path;
  } catch {
    return null;
  }
}

export async function getDefaultBackupDir(): Promise<string> {
  const base = (await resolved('Document')) ?? (await resolved('Home'));
  if (base === null) throw new Error('Neither a documents nor a home folder is known');
  return joinPath(base, FOLDER_NAME);
}

const storage = (): Storage | null => (typeof localStorage === 'undefined' ? null : localStorage);

export async function getBackupDir(): Promise<string> {
  const custom = storage()?.getItem(BACKUP_DIR_KEY)?.trim();
  return custom ? custom : getDefaultBackupDir();
}

export function setBackupDir(path?: string | null): void {
  const trimmed = path?.trim();
  if (trimmed) storage()?.setItem(BACKUP_DIR_KEY, trimmed);
  else storage()?.removeItem(BACKUP_DIR_KEY);
}

export async function pickBackupDir(): Promise<string | null> {
  try {
    const chosen = await open({
      directory: true,
      multiple: false,
      recursive: true,
      title: 'Select Local or External Storage Folder for Email Backups',
    });
    if (typeof chosen !== 'string') return null;
    setBackupDir(chosen);
    return chosen.trim();
  } catch (error) {
    console.error('Failed to pick backup directory:', error);
    return null;
  }
}
