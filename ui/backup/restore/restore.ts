// Puts an archive's messages back into a live account without deleting
// anything there: IMAP accounts by APPEND (the host sends each ".eml" entry's
// bytes straight from the open archive, one connection per batch of a
// folder, with the archived flags and date), hosted-mail accounts by the
// service's message insert. The archive is opened once per run.
import { getGmailClient } from '../../providers/hosted/gmailClient';
import { getImapCredential } from '../../providers/imap/imapCredential';
import { buildImapConfig } from '../../providers/imap/imapCommands';
import { getAccount, type AccountRow } from '../../store/accounts';
import { withArchiveErrors } from '../archive/errors';
import { appendImapFromArchive, readEntry, type AppendWanted } from '../archive/nativeArchive';
import { openArchiveFile, type OpenArchive } from '../archive/reader';
import type { ArchiveIndexEntry } from '../archive/types';
import { getStoredMessageKeys } from './data';
import { archiveKey, keySet } from './keys';

export interface FolderMapping {
  sourceFolder: string;
  targetFolder: string;
  messageCount: number;
}

export interface RestoreAnalysis {
  archivePath: string;
  archiveVersion: string;
  accountEmail: string;
  provider: string;
  totalMessagesInArchive: number;
  totalFolders: number;
  duplicatesFound: number;
  messagesToRestore: number;
  folderMappings: FolderMapping[];
}

export interface RestoreOptions {
  archiveFilePath: string;
  targetAccountId: string;
  encryptionPassphrase?: string | null;
  skipExistingDuplicates?: boolean;
  folderMappings?: Record<string, string>;
  onProgress?: (current: number, total: number, message: string) => void;
}

export interface RestoreResult {
  totalProcessed: number;
  restoredCount: number;
  duplicatesSkipped: number;
  failedCount: number;
  errors: { messageId: string; error: string }[];
}

// Messages one APPEND connection carries: the credential is taken anew
// before each batch, so an OAuth token that runs out mid-restore is renewed
// in time (getImapCredential renews within 300 s of expiry).
export const RESTORE_BATCH = 25;

// base64url without "=" of a text's UTF-8 bytes, or of bytes as they are.
export function toBase64Url(data: string | Uint8Array): string {
  const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

const folderOf = (m: ArchiveIndexEntry) => (m.folderPath ? m.folderPath : 'INBOX');

// Labels of the hosted service for a target folder and the archived flags.
export function hostedLabels(targetFolder: string, isRead: boolean, isStarred: boolean): string[] {
  const name = targetFolder.toUpperCase();
  const labels: string[] = [];
  if (name === 'INBOX') labels.push('INBOX');
  else if (name === 'SENT' || name === 'SENT MAIL') labels.push('SENT');
  else if (name === 'TRASH' || name === 'BIN') labels.push('TRASH');
  else if (name === 'SPAM' || name === 'JUNK') labels.push('SPAM');
  if (!isRead) labels.push('UNREAD');
  if (isStarred) labels.push('STARRED');
  return labels;
}

export function imapFlags(isRead: boolean, isStarred: boolean): string | null {
  const flags = [...(isRead ? ['\\Seen'] : []), ...(isStarred ? ['\\Flagged'] : [])];
  return flags.length ? `(${flags.join(' ')})` : null;
}

async function requireAccount(id: string): Promise<AccountRow> {
  const account = await getAccount(id);
  if (!account) throw new Error(`Target account ${id} not found`);
  return account;
}

async function withArchive<T>(path: string, passphrase: string | null | undefined, use: (a: OpenArchive) => Promise<T>): Promise<T> {
  const archive = await openArchiveFile(path, passphrase);
  try {
    return await use(archive);
  } finally {
    await archive.close();
  }
}

export async function analyzeRestore(
  archivePath: string,
  targetAccountId: string,
  passphrase?: string | null,
): Promise<RestoreAnalysis> {
  return withArchive(archivePath, passphrase, async (archive) => {
    const account = await requireAccount(targetAccountId);
    const known = keySet(await getStoredMessageKeys(account.id));
    const { manifest, messages } = archive.session;
    const counts = new Map<string, number>();
    let duplicates = 0;
    for (const m of messages) {
      counts.set(folderOf(m), (counts.get(folderOf(m)) ?? 0) + 1);
      if (known.has(archiveKey(m))) duplicates++;
    }
    return {
      archivePath,
      archiveVersion: manifest.formatVersion,
      accountEmail: manifest.sourceAccount?.email ?? '',
      provider: manifest.sourceAccount?.provider ?? '',
      totalMessagesInArchive: messages.length,
      totalFolders: counts.size,
      duplicatesFound: duplicates,
      messagesToRestore: Math.max(0, messages.length - duplicates),
      folderMappings: [...counts].map(([sourceFolder, messageCount]) => ({
        sourceFolder,
        targetFolder: sourceFolder,
        messageCount,
      })),
    };
  });
}

export async function restoreArchive(options: RestoreOptions): Promise<RestoreResult> {
  const account = await requireAccount(options.targetAccountId);
  return withArchive(options.archiveFilePath, options.encryptionPassphrase, async (archive) => {
    const skip = options.skipExistingDuplicates ?? true;
    const mappings = options.folderMappings ?? {};
    const known = skip ? keySet(await getStoredMessageKeys(account.id)) : new Set<string>();
    const messages = archive.session.messages;
    const total = messages.length;
    const result: RestoreResult = { totalProcessed: total, restoredCount: 0, duplicatesSkipped: 0, failedCount: 0, errors: [] };
    const fail = (messageId: string, error: unknown) => {
      result.failedCount++;
      result.errors.push({ messageId, error: error instanceof Error ? error.message : String(error) });
    };
    const hosted = account.provider === 'gmail_api';
    const client = hosted ? await getGmailClient(account.id) : null;

    // IMAP: per target folder, batches sent over one connection each.
    const queues = new Map<string, ArchiveIndexEntry[]>();
    const flush = async (folder: string) => {
      const batch = queues.get(folder) ?? [];
      queues.delete(folder);
      if (batch.length === 0) return;
      let answers;
      try {
        const credential = await getImapCredential(account);
        const config = buildImapConfig(account, credential);
        const wanted: AppendWanted[] = batch.map((entry) => ({
          id: entry.id,
          emlPath: entry.emlPath,
          flags: imapFlags(entry.isRead, entry.isStarred),
          date: Number.isFinite(entry.date) ? entry.date : null,
        }));
        answers = await withArchiveErrors(() => appendImapFromArchive(archive.handle, config, folder, wanted));
      } catch (error) {
        for (const entry of batch) fail(entry.id, error);
        return;
      }
      batch.forEach((entry, i) => {
        const answer = answers[i];
        if (!answer || answer.error !== undefined) fail(entry.id, answer?.error ?? 'no answer from the server');
        else result.restoredCount++;
      });
    };

    for (let n = 1; n <= total; n++) {
      const entry = messages[n - 1];
      options.onProgress?.(n, total, `Restoring message ${n}/${total}: ${entry.subject || 'No Subject'}`);
      const key = archiveKey(entry);
      if (skip && known.has(key)) {
        result.duplicatesSkipped++;
        continue;
      }
      // Known from here on, so a second copy in this archive is skipped too.
      known.add(key);
      const source = folderOf(entry);
      const folder = mappings[source] || source;
      if (client) {
        try {
          const raw = await withArchiveErrors(() => readEntry(archive.handle, entry.emlPath, 'base64url'));
          if (raw === null) throw new Error(`Message not found at path ${entry.emlPath} in archive`);
          await client.insertMessage(raw.replace(/=+$/, ''), hostedLabels(folder, entry.isRead, entry.isStarred));
          result.restoredCount++;
        } catch (error) {
          fail(entry.id, error);
        }
        continue;
      }
      const queue = queues.get(folder) ?? [];
      queue.push(entry);
      queues.set(folder, queue);
      if (queue.length >= RESTORE_BATCH) await flush(folder);
    }
    for (const folder of [...queues.keys()]) await flush(folder);
    options.onProgress?.(total, total, 'Restore complete!');
    return result;
  });
}
