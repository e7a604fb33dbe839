// Which attachments a message lists: not those its body shows in place (by
// content id), not nameless inline parts, and a name and size seen twice
// only once (a part some senders attach twice, or a repeated fetch).
import type { AttachmentRow } from '../../store/messages';
import { getEmailProvider } from '../../providers/emailProvider';
import { base64ToBytes } from '../files/fileIo';
import { isImageFile } from '../files/attachmentUtils';

export type ListedAttachment = Pick<
  AttachmentRow,
  'id' | 'filename' | 'mime_type' | 'size' | 'content_id' | 'is_inline' | 'gmail_attachment_id'
>;

// "cid:" at the start of a word, then anything but quotes, white space and ")".
export function referencedContentIds(html: string | null | undefined): Set<string> {
  const ids = new Set<string>();
  for (const m of (html ?? '').matchAll(/(?<![\w-])cid:([^"'\s)]+)/gi)) ids.add(m[1].toLowerCase());
  return ids;
}

const bareContentId = (id: string | null) => (id ?? '').replace(/^<|>$/g, '').toLowerCase();

export function isReferenced(a: ListedAttachment, referenced: ReadonlySet<string>): boolean {
  return a.content_id !== null && a.content_id !== '' && referenced.has(bareContentId(a.content_id));
}

export function listedAttachments<T extends ListedAttachment>(all: readonly T[], referenced: ReadonlySet<string>): T[] {
  const seen = new Set<string>();
  return all.filter((a) => {
    if (isReferenced(a, referenced)) return false;
    if (a.is_inline === 1 && !a.filename) return false;
    const key = `${a.filename ?? ''}\u0000${a.size ?? ''}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// Images only: a PDF above the list as a row of name and size, and again in
// the list, was one file shown twice.
export function thumbnailAttachments<T extends ListedAttachment>(all: readonly T[], referenced: ReadonlySet<string>): T[] {
  return listedAttachments(all, referenced).filter((a) => isImageFile(a.mime_type));
}

// The attachment's exact bytes, through the account's provider.
export async function fetchAttachmentBytes(accountId: string, messageId: string, providerId: string): Promise<Uint8Array> {
  const provider = await getEmailProvider(accountId);
  const { data } = await provider.fetchAttachment(messageId, providerId);
  return base64ToBytes(data);
}
