// Writing archives. The native writer streams entries to a temporary file
// beside the target and renames it over the target only when the archive is
// whole, so a failure leaves any old file in place. The page hands messages
// over one at a time and keeps only a short batch of index records.
import { withArchiveErrors } from './errors';
import { APP_VERSION, parseAddress, toBase64 } from './format';
import { abortWriter, addIndexRecords, addMessage, createWriter, finishWriter } from './nativeArchive';
import type {
  ArchiveHeaderInput,
  ArchiveIndexEntry,
  ArchiveManifest,
  ArchiveMessageInput,
  ArchiveWriteInput,
  ArchiveWriteResult,
} from './types';

// Index records sent to the native side in one call.
const INDEX_BATCH = 200;

export interface ArchiveWriterSession {
  readonly isEncrypted: boolean;
  // Writes the message and its attachments; answers its index record.
  addMessage(message: ArchiveMessageInput): Promise<ArchiveIndexEntry>;
  finish(): Promise<ArchiveWriteResult>;
  // Removes the unfinished file; the target is left as it was.
  abort(): Promise<void>;
}

const addresses = (list: readonly string[] | undefined) => (list ?? []).map(parseAddress);

export async function createArchiveWriter(input: ArchiveHeaderInput): Promise<ArchiveWriterSession> {
  const created = await withArchiveErrors(() =>
    createWriter(input.outputPath, input.encryptionPassphrase ?? undefined),
  );
  const handle = created.handle;
  let pending: ArchiveIndexEntry[] = [];
  let settled = false;
  const flush = async () => {
    if (pending.length === 0) return;
    const batch = pending;
    pending = [];
    await addIndexRecords(handle, batch as unknown as Record<string, unknown>[]);
  };
  const settle = () => {
    if (settled) throw new Error('archive writer already finished');
  };
  return {
    isEncrypted: created.isEncrypted,
    async addMessage(m) {
      settle();
      const added = await withArchiveErrors(() =>
        addMessage(
          handle,
          m.folderPath,
          m.id,
          toBase64(m.rawMime),
          m.attachments.map((a) => a.dataBase64),
        ),
      );
      const sender = parseAddress(m.fromAddress);
      const record: ArchiveIndexEntry = {
        id: m.id,
        messageIdHeader: m.messageIdHeader ?? null,
        folderPath: m.folderPath,
        folderId: m.folderId,
        threadId: m.threadId,
        subject: m.subject,
        snippet: m.snippet,
        from: { name: m.fromName ? m.fromName : sender.name, address: sender.address },
        to: addresses(m.toAddresses),
        cc: addresses(m.ccAddresses),
        bcc: addresses(m.bccAddresses),
        date: m.date,
        isRead: m.isRead,
        isStarred: m.isStarred,
        labels: m.labels,
        emlPath: added.emlPath,
        rawSizeBytes: added.rawSizeBytes,
        sha256: added.sha256,
        attachments: m.attachments.map((a, i) => ({
          attachmentId: a.attachmentId,
          filename: a.filename,
          contentType: a.contentType,
          ...added.attachments[i],
        })),
        ...(m.substitute ? { substitute: true } : {}),
      };
      pending.push(record);
      if (pending.length >= INDEX_BATCH) await flush();
      return record;
    },
    async finish() {
      settle();
      await flush();
      settled = true;
      const result = await withArchiveErrors(() =>
        finishWriter(handle, {
          accountId: input.accountId,
          accountEmail: input.accountEmail,
          accountDisplayName: input.accountDisplayName,
          provider: input.provider,
          backupType: input.backupType,
          appVersion: APP_VERSION,
          gmailHistoryId: input.gmailHistoryId ?? null,
          folders: input.folders as Record<string, unknown>[],
          scopeReport: input.scopeReport,
          calendarIcs: input.calendarIcs ?? '',
          contactsVcf: input.contactsVcf ?? '',
        }),
      );
      return { ...result, manifest: result.manifest as unknown as ArchiveManifest };
    },
    async abort() {
      if (settled) return;
      settled = true;
      await abortWriter(handle);
    },
  };
}

// The whole archive in one call. Any failure removes the unfinished file and
// is passed on; the target keeps what it held before.
export async function writeBackupArchive(input: ArchiveWriteInput): Promise<ArchiveWriteResult> {
  const writer = await createArchiveWriter(input);
  try {
    for await (const message of input.messages) await writer.addMessage(message);
    return await writer.finish();
  } catch (error) {
    await writer.abort().catch(() => undefined);
    throw error;
  }
}
