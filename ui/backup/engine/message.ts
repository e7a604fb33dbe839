// The pure parts of a backup: file names, the folder choice and the
// messages built from stored rows.
import type { ArchiveFolder } from '../archive/types';

export function accountFilePart(email: string): string {
  return email.replace(/[^A-Za-z0-9+_-]/g, '_');
}

// UTC year-month-day-hour-minute-second.
export function fileStamp(now: Date): string {
  return now.toISOString().replace(/[:T]/g, '-').slice(0, 19);
}

export function archiveFileName(kind: 'full' | 'incremental', email: string, now: Date): string {
  const prefix = kind === 'full' ? 'tamsel_backup' : 'tamsel_incremental';
  return `${prefix}_${accountFilePart(email)}_${fileStamp(now)}.dovrell`;
}

export interface ListedFolder {
  id: string;
  name: string;
  path: string;
  type: string;
  specialUse: string | null;
  delimiter: string;
  messageCount: number;
  rawPath?: string;
}

export interface FolderChoice {
  folders: ArchiveFolder[];
  includedFolders: string[];
  skippedFolders: string[];
  // Stored folder paths whose messages are written; "INBOX" stands for
  // messages without a stored folder.
  includedPaths: string[];
}

const BIN_NAMES = new Set(['trash', 'spam', 'bin', 'junk']);

export const INBOX_FALLBACK: ArchiveFolder = {
  id: 'inbox',
  name: 'INBOX',
  path: 'INBOX',
  type: 'system',
  specialUse: '\\Inbox',
  delimiter: '/',
  messageCount: 0,
};

const matches = (texts: readonly string[], folder: ListedFolder) =>
  texts.some((t) => t.toLowerCase() === folder.name.toLowerCase() || t.toLowerCase() === folder.path.toLowerCase());

export function chooseFolders(
  listed: readonly ListedFolder[],
  include?: readonly string[],
  exclude?: readonly string[],
  keepBins = false,
): FolderChoice {
  const included: ListedFolder[] = [];
  const skipped: string[] = [];
  for (const folder of listed) {
    const take = include && include.length > 0
      ? matches(include, folder)
      : !matches(exclude ?? [], folder) && (keepBins || !BIN_NAMES.has(folder.name.toLowerCase()));
    if (take) included.push(folder);
    else skipped.push(folder.name);
  }
  if (included.length === 0) {
    return { folders: [INBOX_FALLBACK], includedFolders: ['INBOX'], skippedFolders: skipped, includedPaths: ['INBOX'] };
  }
  return {
    folders: included.map(({ id, name, path, type, specialUse, delimiter, messageCount }) => ({
      id, name, path, type, specialUse, delimiter, messageCount,
    })),
    includedFolders: included.map((f) => f.name),
    skippedFolders: skipped,
    includedPaths: included.map((f) => f.rawPath ?? f.path),
  };
}

export interface StoredMessage {
  id: string;
  thread_id: string;
  from_address: string | null;
  from_name: string | null;
  to_addresses: string | null;
  cc_addresses: string | null;
  bcc_addresses: string | null;
  subject: string | null;
  snippet: string | null;
  date: number;
  is_read: number | null;
  is_starred: number | null;
  message_id_header: string | null;
  imap_folder: string | null;
  imap_uid: number | null;
}

// Header values come from synced mail: a stored line break must not start
// a header line of its own.
const oneLine = (text: string) => text.replace(/[\r\n]+/g, ' ');

// A message's stored bodies, read only for a substitute: the selection
// leaves them out, as nearly every message is fetched whole from its server.
export interface StoredBody {
  body_html: string | null;
  body_text: string | null;
}

// A stand-in for a message whose original could not be fetched, built from
// what the store holds.
export function buildSubstitute(m: StoredMessage, full: boolean, body: StoredBody | null): string {
  const lines: string[] = [];
  const address = oneLine(m.from_address ?? '');
  lines.push(m.from_name ? `From: "${oneLine(m.from_name).replace(/"/g, '\\"')}" <${address}>` : `From: <${address}>`);
  if (m.to_addresses) lines.push(`To: ${oneLine(m.to_addresses)}`);
  if (full && m.cc_addresses) lines.push(`Cc: ${oneLine(m.cc_addresses)}`);
  lines.push(`Subject: ${m.subject ? oneLine(m.subject) : '(no subject)'}`);
  lines.push(`Date: ${new Date(m.date).toUTCString()}`);
  if (full && m.message_id_header) {
    // The sync may store the identifier without its angle brackets.
    const id = oneLine(m.message_id_header).trim();
    lines.push(`Message-ID: ${id.startsWith('<') ? id : `<${id}>`}`);
  }
  if (full) lines.push('MIME-Version: 1.0', 'Content-Type: text/html; charset=UTF-8');
  lines.push('', body?.body_html ?? body?.body_text ?? m.snippet ?? '');
  return lines.join('\r\n');
}

// Where a hosted message is filed: the folder of its system label (Trash and
// Spam before Drafts, Sent and Inbox, as the service shows it), else of its
// first user label, else the inbox. `listed` maps label ids to folders.
const SYSTEM_FOLDER_ORDER = ['TRASH', 'SPAM', 'DRAFT', 'SENT', 'INBOX'];

export function labelFolder(labelIds: readonly string[] | null, listed: readonly ListedFolder[]): string {
  if (!labelIds || labelIds.length === 0) return 'INBOX';
  const byId = new Map(listed.map((f) => [f.id, f]));
  for (const id of SYSTEM_FOLDER_ORDER) if (labelIds.includes(id)) return byId.get(id)?.path ?? id;
  for (const id of labelIds) {
    const folder = byId.get(id);
    if (folder && folder.type === 'user') return folder.path;
  }
  return 'INBOX';
}

export function splitAddresses(text: string | null): string[] {
  if (!text) return [];
  return text.split(',').map((s) => s.trim()).filter((s) => s !== '');
}
