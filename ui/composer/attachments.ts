// The composer's files: what the picker and a drop add, and the 24 MiB rule
// of the picker. The file itself is kept only while this window lives; a
// message that travels (to a pop-out, back after Undo) carries the bytes.
import { fileToBase64, MAX_ATTACHMENT_TOTAL_BYTES } from '../views/files/attachmentUtils';

export { fileToBase64, MAX_ATTACHMENT_TOTAL_BYTES };

export interface ComposerAttachment {
  id: string;
  file: Blob | null;
  filename: string;
  mimeType: string;
  size: number;
  // Standard base64, without a data-URL prefix.
  content: string;
  [field: string]: unknown;
}

export const ATTACHMENT_LIMIT_WARNING = 'Attachment size limit exceeded (24MB)';

export async function toComposerAttachment(file: File): Promise<ComposerAttachment> {
  return {
    id: crypto.randomUUID(),
    file,
    filename: file.name,
    mimeType: file.type || 'application/octet-stream',
    size: file.size,
    content: await fileToBase64(file),
  };
}

// Adds the chosen files in order while the total stays within the limit;
// the first file that would pass it is skipped with every file after it.
// A file that cannot be read ends the choice with its error.
export async function addChosenFiles(
  files: File[],
  attached: { size: number }[],
  add: (attachment: ComposerAttachment) => void,
): Promise<void> {
  let total = attached.reduce((sum, a) => sum + a.size, 0);
  for (const file of files) {
    if (total + file.size > MAX_ATTACHMENT_TOTAL_BYTES) {
      console.warn(ATTACHMENT_LIMIT_WARNING);
      return;
    }
    add(await toComposerAttachment(file));
    total += file.size;
  }
}

// The record as it can travel between windows and through JSON: no file.
export const portable = (a: ComposerAttachment): ComposerAttachment => ({
  id: a.id,
  file: null,
  filename: a.filename,
  mimeType: a.mimeType,
  size: a.size,
  content: a.content,
});

export const isComposerAttachment = (value: unknown): value is ComposerAttachment => {
  const a = value as Partial<ComposerAttachment> | null;
  return !!a && typeof a.id === 'string' && typeof a.filename === 'string' && typeof a.content === 'string';
};
