// What the archive viewer does with files: picking an archive, reading an
// entry's bodies, exporting a message's bytes and saving an attachment. Each
// read goes through the catalogue's open archive, whose native handle holds
// the key of an unlocked archive; no passphrase passes here.
import { open as openDialog } from '../../shell/dialog';
import { chooseSavePath, writeBytes } from '../../views/files/fileIo';
import type { ParsedBodies } from '../archive/nativeArchive';
import type { ArchiveAttachmentRecord } from '../archive/types';
import { ARCHIVE_FILE_FILTER, getOpenArchive } from '../catalogue';
import { emlFileName, safeBaseName } from './viewerText';

export const NO_FILE_SELECTED = 'No archive file selected';

export async function pickArchiveFile(): Promise<string> {
  const picked = await openDialog({ multiple: false, directory: false, filters: [ARCHIVE_FILE_FILTER] });
  const path = Array.isArray(picked) ? picked[0] : picked;
  if (!path) throw new Error(NO_FILE_SELECTED);
  return path;
}

export async function readBodies(archivePath: string, emlPath: string): Promise<ParsedBodies> {
  return (await getOpenArchive(archivePath)).readBodies(emlPath);
}

// Resolves with whether a file was written; a cancelled dialog writes none.
export async function exportMessage(archivePath: string, emlPath: string, subject: string | null | undefined): Promise<boolean> {
  const path = await chooseSavePath({ defaultPath: emlFileName(subject), filters: [{ name: 'Email MIME (*.eml)', extensions: ['eml'] }] });
  if (!path) return false;
  // The entry's bytes as stored: 8-bit and non-UTF-8 bodies stay as delivered.
  const bytes = await (await getOpenArchive(archivePath)).readMessage(emlPath);
  await writeBytes(path, bytes);
  return true;
}

export async function saveArchivedAttachment(
  archivePath: string,
  attachment: Pick<ArchiveAttachmentRecord, 'filename' | 'archivePath'>,
): Promise<boolean> {
  const path = await chooseSavePath({ defaultPath: safeBaseName(attachment.filename), filters: [] });
  if (!path) return false;
  const bytes = await (await getOpenArchive(archivePath)).readAttachment(attachment.archivePath);
  await writeBytes(path, bytes);
  return true;
}
