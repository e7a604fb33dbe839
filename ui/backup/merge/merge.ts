// Joins two or more archives (a full backup and the increments after it)
// into one de-duplicated master archive. Each source is opened once for the
// run; kept messages are copied by the host from the source into the writer
// as their entries lie there (nothing is inflated and deflated again), each
// entry checked against its CRC-32 and its listed digest on the way.
import { withArchiveErrors } from '../archive/errors';
import { APP_VERSION } from '../archive/format';
import { addIndexRecords, copyMessages, createWriter, abortWriter, finishWriter, type CopyWanted } from '../archive/nativeArchive';
import { openArchiveFile, type OpenArchive } from '../archive/reader';
import type { ArchiveAttachmentRecord, ArchiveFolder, ArchiveIndexEntry, ArchiveManifest } from '../archive/types';
import { insertImportedArchive } from '../backupService';

export const MERGE_NEEDS_TWO_TEXT = 'At least 2 archives are required to perform a merge.';

export interface MergeProgress {
  phase: string;
  processedArchives: number;
  totalArchives: number;
  processedMessages: number;
  totalMessages: number;
}

export interface MergeOptions {
  sourceArchivePaths: string[];
  outputMasterPath: string;
  // Used as typed: keys come from the passphrase's own bytes; one made only
  // of white space means no encryption.
  encryptionPassphrase?: string | null;
  sourcePassphrases?: Record<string, string>;
  onProgress?: (progress: MergeProgress) => void;
}

export interface MergeResult {
  masterFilePath: string;
  totalSourceArchives: number;
  totalCombinedMessages: number;
  duplicatesSkipped: number;
  totalFolders: number;
  totalSizeBytes: number;
  // Messages (and attachments) that could not be taken from a source and
  // are missing from the master; also in its scope report.
  failedMessagesCount: number;
}

export const MERGED_IDENTITY = {
  accountId: 'merged_account',
  email: 'merged-master@archive.invalid',
  displayName: 'Merged Master Archive',
  provider: 'dovrell-merge',
};

// Kept messages handed to the host in one call.
const COPY_BATCH = 100;

function identityOf(manifest: ArchiveManifest | undefined) {
  const source = manifest?.sourceAccount;
  return {
    accountId: source?.accountId || MERGED_IDENTITY.accountId,
    email: source?.email || MERGED_IDENTITY.email,
    displayName: source?.displayName || source?.email || MERGED_IDENTITY.displayName,
    provider: source?.provider || MERGED_IDENTITY.provider,
  };
}

export function mergeFolders(lists: readonly (readonly ArchiveFolder[])[]): ArchiveFolder[] {
  const byPath = new Map<string, ArchiveFolder>();
  for (const folders of lists) {
    for (const f of folders) {
      const seen = byPath.get(f.path);
      if (seen) seen.messageCount = (seen.messageCount ?? 0) + (f.messageCount ?? 0);
      else byPath.set(f.path, { ...f });
    }
  }
  return [...byPath.values()];
}

// A message seen before: its bytes were (same digest), or its Message-ID
// was and one of the two has no digest to tell them apart. One Message-ID
// over other bytes is another message (a resent or edited copy) and stays.
export class SeenMessages {
  private readonly digests = new Set<string>();
  // Message-ID to the digests seen under it; "" for a copy without one.
  private readonly byHeader = new Map<string, Set<string>>();

  // True when `m` is a duplicate; otherwise records it.
  check(m: Pick<ArchiveIndexEntry, 'messageIdHeader' | 'sha256'>): boolean {
    const header = m.messageIdHeader?.trim().toLowerCase() ?? '';
    const digest = m.sha256 ?? '';
    if (digest !== '' && this.digests.has(digest)) return true;
    const known = header !== '' ? this.byHeader.get(header) : undefined;
    if (known && (digest === '' || known.has(''))) return true;
    if (digest !== '') this.digests.add(digest);
    if (header !== '') this.byHeader.set(header, (known ?? new Set()).add(digest));
    return false;
  }
}

// The record the master lists for a kept message; entry fields come from
// the copy's answer.
function masterRecord(
  m: ArchiveIndexEntry,
  emlPath: string,
  rawSizeBytes: number,
  sha256: string,
  attachments: ArchiveAttachmentRecord[],
): ArchiveIndexEntry {
  return {
    id: m.id,
    messageIdHeader: m.messageIdHeader ?? null,
    folderPath: m.folderPath,
    folderId: m.folderPath,
    threadId: m.threadId || m.id,
    subject: m.subject ?? null,
    snippet: m.snippet ?? null,
    from: { name: m.from?.name ?? null, address: m.from?.address ?? '' },
    to: m.to ?? [],
    cc: m.cc ?? [],
    bcc: m.bcc ?? [],
    date: typeof m.date === 'number' ? m.date : Date.now(),
    isRead: Boolean(m.isRead),
    isStarred: Boolean(m.isStarred),
    labels: m.labels ?? [],
    emlPath,
    rawSizeBytes,
    sha256,
    attachments,
    ...(m.substitute ? { substitute: true } : {}),
  };
}

async function closeAll(archives: readonly OpenArchive[]): Promise<void> {
  await Promise.all(archives.map((a) => a.close().catch(() => undefined)));
}

export async function mergeArchives(options: MergeOptions): Promise<MergeResult> {
  const paths = options.sourceArchivePaths;
  if (paths.length < 2) throw new Error(MERGE_NEEDS_TWO_TEXT);
  const report = options.onProgress ?? (() => undefined);
  const sources: OpenArchive[] = [];
  try {
    let totalMessages = 0;
    for (let i = 0; i < paths.length; i++) {
      report({ phase: `Reading catalog of archive ${i + 1}/${paths.length}...`, processedArchives: i, totalArchives: paths.length, processedMessages: 0, totalMessages });
      sources.push(await openArchiveFile(paths[i], options.sourcePassphrases?.[paths[i]]));
      totalMessages += sources[i].session.messages.length;
    }
    const folders = mergeFolders(sources.map((s) => s.session.folders));

    // Which messages to keep, per source, in index order.
    const seen = new SeenMessages();
    let duplicates = 0;
    let processed = 0;
    const kept: ArchiveIndexEntry[][] = sources.map(() => []);
    sources.forEach((source, s) => {
      for (const m of source.session.messages) {
        processed++;
        report({ phase: `Processing and deduplicating messages (${processed}/${totalMessages})...`, processedArchives: s, totalArchives: paths.length, processedMessages: processed, totalMessages });
        if (seen.check(m)) {
          duplicates++;
          continue;
        }
        kept[s].push(m);
      }
    });

    report({ phase: 'Compressing and writing consolidated master archive...', processedArchives: paths.length, totalArchives: paths.length, processedMessages: totalMessages, totalMessages });
    const writer = await withArchiveErrors(() => createWriter(options.outputMasterPath, options.encryptionPassphrase ?? undefined));
    let failed = 0;
    let combined = 0;
    try {
      for (let s = 0; s < sources.length; s++) {
        for (let at = 0; at < kept[s].length; at += COPY_BATCH) {
          const batch = kept[s].slice(at, at + COPY_BATCH);
          const wanted: CopyWanted[] = batch.map((m) => ({
            id: m.id,
            folderPath: m.folderPath,
            emlPath: m.emlPath,
            ...(m.sha256 ? { sha256: m.sha256 } : {}),
            attachments: [...new Set((m.attachments ?? []).map((a) => a.archivePath))],
          }));
          const answers = await withArchiveErrors(() => copyMessages(writer.handle, sources[s].handle, wanted));
          const records: ArchiveIndexEntry[] = [];
          batch.forEach((m, i) => {
            const a = answers[i];
            if (!a || a.error !== undefined || a.emlPath === undefined) {
              console.warn(`Could not extract MIME for message ${m.id} from ${paths[s]}:`, a?.error);
              failed++;
              return;
            }
            for (const bad of a.failedAttachments ?? []) {
              const named = (m.attachments ?? []).find((x) => x.archivePath === bad.archivePath);
              console.warn(`Could not extract attachment ${named?.filename ?? bad.archivePath}:`, bad.error);
              failed++;
            }
            const copied = new Map((a.attachments ?? []).map((x) => [x.sourcePath, x]));
            const attachments = (m.attachments ?? []).flatMap((x) => {
              const got = copied.get(x.archivePath);
              return got ? [{ ...x, sizeBytes: got.sizeBytes, contentHashSha256: got.contentHashSha256, archivePath: got.archivePath }] : [];
            });
            records.push(masterRecord(m, a.emlPath, a.rawSizeBytes ?? 0, a.sha256 ?? '', attachments));
          });
          combined += records.length;
          if (records.length) await addIndexRecords(writer.handle, records as unknown as Record<string, unknown>[]);
        }
      }
    } catch (error) {
      await abortWriter(writer.handle).catch(() => undefined);
      throw error;
    }
    const identity = identityOf(sources[0].session.manifest);
    const written = await withArchiveErrors(() =>
      finishWriter(writer.handle, {
        accountId: identity.accountId,
        accountEmail: identity.email,
        accountDisplayName: identity.displayName,
        provider: identity.provider,
        backupType: 'full',
        appVersion: APP_VERSION,
        folders: folders as unknown as Record<string, unknown>[],
        scopeReport: { includedFolders: folders.map((f) => f.path), skippedFolders: [], failedMessagesCount: failed },
      }),
    );
    const manifest = written.manifest as unknown as ArchiveManifest;
    try {
      await insertImportedArchive({
        id: `mrg_${Date.now()}_${Math.random().toString(36).slice(2, 7)}`,
        filePath: written.archiveFilePath,
        accountEmail: identity.email,
        provider: identity.provider,
        archiveVersion: '1.0.0',
        createdAtUtc: new Date().toISOString(),
        totalMessages: combined,
        totalAttachments: manifest.snapshot?.totalAttachments ?? 0,
        archiveSizeBytes: written.archiveSizeBytes,
        isEncrypted: writer.isEncrypted,
        manifestCache: JSON.stringify(manifest),
      });
    } catch (error) {
      console.error('Failed to auto-register merged archive in DB:', error);
    }
    return {
      masterFilePath: written.archiveFilePath,
      totalSourceArchives: paths.length,
      totalCombinedMessages: combined,
      duplicatesSkipped: duplicates,
      totalFolders: folders.length,
      totalSizeBytes: written.archiveSizeBytes,
      failedMessagesCount: failed,
    };
  } finally {
    await closeAll(sources);
  }
}
