// Saving one attachment of the library to a file the user picks. The bytes
// come from the mail provider; the proposed name is the sender's, reduced
// to a plain base name.
import type { LibraryAttachmentRow } from '../../store/messages';
import { chooseSavePath, writeBytes } from '../../views/files/fileIo';
import { fetchAttachmentBytes } from '../../views/message/attachments';
import { safeBaseName } from '../viewer/viewerText';

export type DownloadOutcome = 'saved' | 'cancelled' | 'unavailable';

export interface DownloadDeps {
  fetchBytes(accountId: string, messageId: string, providerId: string): Promise<Uint8Array>;
  choosePath: typeof chooseSavePath;
  write(path: string, bytes: Uint8Array): Promise<void>;
}

const defaultDeps: DownloadDeps = { fetchBytes: fetchAttachmentBytes, choosePath: chooseSavePath, write: writeBytes };

// Throws the fetch's or the write's failure: the user chose a file and must
// learn that it was not written.
export async function downloadLibraryAttachment(
  entry: Pick<LibraryAttachmentRow, 'filename' | 'message_id' | 'gmail_attachment_id'>,
  accountId: string | null,
  deps: DownloadDeps = defaultDeps,
): Promise<DownloadOutcome> {
  if (!entry.gmail_attachment_id || !accountId) return 'unavailable';
  const path = await deps.choosePath({
    defaultPath: safeBaseName(entry.filename),
    filters: [{ name: 'All Files', extensions: ['*'] }],
  });
  if (!path) return 'cancelled';
  const bytes = await deps.fetchBytes(accountId, entry.message_id, entry.gmail_attachment_id);
  await deps.write(path, bytes);
  return 'saved';
}
