// The catalogue of archives the user has opened: a row per archive in the
// database, and, for the page's life, each archive opened once and kept open
// (its index in memory, taken from the host a page at a time when it opens;
// its key in the native handle), so that browsing, searching and reading
// entries do not read or decipher the file again.
import { open as openDialog } from '../shell/dialog';
import { stat } from '../shell/fs';
import { openArchiveFile, type OpenArchive } from './archive/reader';
import type { ArchiveIndexEntry, ArchiveSession } from './archive/types';
import {
  deleteImportedArchive,
  getImportedArchives,
  insertImportedArchive,
  type ImportedArchive,
} from './backupService';

export interface ArchiveSearchHit extends ArchiveIndexEntry {
  sourceArchiveId: string;
  sourceArchiveName: string;
  sourceArchiveFilePath: string;
  sourceAccountEmail: string;
  sourceArchiveCreatedAt: string;
}

export const ARCHIVE_FILE_FILTER = { name: 'Tamsel Dovrell Archive (*.dovrell, *.zip)', extensions: ['dovrell', 'zip'] };

// File path to the archive opened for it. A pending open is shared, so two
// callers never open one file twice.
const opened = new Map<string, Promise<OpenArchive>>();

function remember(filePath: string, archive: Promise<OpenArchive>): Promise<OpenArchive> {
  const previous = opened.get(filePath);
  opened.set(filePath, archive);
  archive.then(
    // The newer open replaces the older one, whose handle can go.
    () => void previous?.then((a) => a.close()).catch(() => undefined),
    // A failed open (a wrong passphrase) leaves what was open before.
    () => {
      if (opened.get(filePath) !== archive) return;
      if (previous) opened.set(filePath, previous);
      else opened.delete(filePath);
    },
  );
  return archive;
}

function drop(filePath: string): void {
  const archive = opened.get(filePath);
  opened.delete(filePath);
  if (archive) void archive.then((a) => a.close()).catch(() => undefined);
}

function importId(): string {
  return `imp_${Date.now()}_${Math.random().toString(36).slice(2, 7)}`;
}

async function pickArchive(): Promise<string> {
  const picked = await openDialog({ multiple: false, directory: false, filters: [ARCHIVE_FILE_FILTER] });
  if (picked === null || picked === undefined) throw new Error('No archive file selected');
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) throw new Error('Invalid file path');
  return path;
}

export async function importArchive(filePath?: string | null, passphrase?: string | null): Promise<ArchiveSession> {
  const path = filePath ?? (await pickArchive());
  if (!path) throw new Error('Invalid file path');
  const archive = await remember(path, openArchiveFile(path, passphrase));
  const { manifest, messages, isEncrypted } = archive.session;
  const info = await stat(path);
  await insertImportedArchive({
    id: importId(),
    filePath: path,
    accountEmail: manifest.sourceAccount?.email ?? '',
    provider: manifest.sourceAccount?.provider ?? '',
    archiveVersion: manifest.formatVersion,
    createdAtUtc: manifest.createdAt ?? '',
    totalMessages: messages.length,
    totalAttachments: manifest.snapshot?.totalAttachments ?? 0,
    archiveSizeBytes: info.size,
    isEncrypted,
    manifestCache: JSON.stringify(manifest),
  });
  return archive.session;
}

// The open archive of a file, opened now when the page has not yet; a
// passphrase given later does not reopen it.
export function getOpenArchive(filePath: string, passphrase?: string | null): Promise<OpenArchive> {
  return opened.get(filePath) ?? remember(filePath, openArchiveFile(filePath, passphrase));
}

export async function getCachedArchive(filePath: string, passphrase?: string | null): Promise<ArchiveSession> {
  return (await getOpenArchive(filePath, passphrase)).session;
}

export function listImportedArchives(): Promise<ImportedArchive[]> {
  return getImportedArchives();
}

// The file is not touched.
export async function removeImportedArchive(id: string, filePath?: string | null): Promise<void> {
  await deleteImportedArchive(id);
  if (filePath) drop(filePath);
}

const contains = (value: string | null | undefined, query: string) =>
  typeof value === 'string' && value.toLowerCase().includes(query);

// Subject, snippet, sender and "to" recipients; cc and bcc are not searched.
export function filterArchiveMessages(
  messages: readonly ArchiveIndexEntry[],
  query: string,
  folder?: string | null,
): ArchiveIndexEntry[] {
  const q = query.trim().toLowerCase();
  const inFolder = folder && folder !== 'all' ? messages.filter((m) => m.folderPath === folder) : [...messages];
  if (q === '') return inFolder;
  return inFolder.filter(
    (m) =>
      contains(m.subject, q) ||
      contains(m.snippet, q) ||
      contains(m.from?.address, q) ||
      contains(m.from?.name, q) ||
      (m.to ?? []).some((r) => contains(r.address, q) || contains(r.name, q)),
  );
}

function fileName(row: ImportedArchive): string {
  const name = row.filePath.split(/[\\/]/).pop();
  return name ? name : row.id;
}

// Across every imported archive this page can read: an enciphered one
// counts only once it was opened here with its passphrase.
export async function searchAllArchives(query: string, folder?: string | null): Promise<ArchiveSearchHit[]> {
  const rows = await getImportedArchives();
  const hits: ArchiveSearchHit[] = [];
  for (const row of rows) {
    let session: ArchiveSession;
    try {
      session = await getCachedArchive(row.filePath);
    } catch (error) {
      console.warn(`Could not search archive ${row.filePath}:`, error);
      continue;
    }
    for (const m of filterArchiveMessages(session.messages, query, folder)) {
      hits.push({
        ...m,
        sourceArchiveId: row.id,
        sourceArchiveName: fileName(row),
        sourceArchiveFilePath: row.filePath,
        sourceAccountEmail: row.accountEmail,
        sourceArchiveCreatedAt: row.createdAtUtc,
      });
    }
  }
  return hits.sort((a, b) => (b.date ?? 0) - (a.date ?? 0));
}
