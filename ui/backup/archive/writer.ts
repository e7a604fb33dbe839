// Writing archives. The native writer streams entries to a temporary file
// beside the target and renames it over the target only when the archive is
// whole, so a failure leaves any old file in place. The page hands messages
// over one at a time and keeps only a short batch of index records.
import { withArchiveErrors } from './errors';
import { APP_VERSION, parseAddress, toBase64 } from './format';
import {
  abortWriter,
  addImapMessages,
  addIndexRecords,
  addMessage,
  createWriter,
  finishWriter,
  type ImapAdded,
  type ImapWanted,
} from './nativeArchive';
import type {
  ArchiveAttachmentInput,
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
  // Has the host fetch an IMAP folder's messages into the archive itself;
  // answers what each became. `describe` gives the index fields of a
  // message written; attachments are matched to their sections.
  addImapMessages(
    config: unknown,
    folder: string,
    wanted: ImapWanted[],
    describe: (id: string) => ImapMessageFields,
  ): Promise<ImapAdded[]>;
  finish(): Promise<ArchiveWriteResult>;
  // Removes the unfinished file; the target is left as it was.
  abort(): Promise<void>;
}

// A message's index fields when the host fetched its bytes.
export type ImapMessageFields = Omit<ArchiveMessageInput, 'rawMime' | 'attachments'> & {
  attachments: (Omit<ArchiveAttachmentInput, 'dataBase64'> & { partId: string })[];
};

const addresses = (list: readonly string[] | undefined) => (list ?? []).map(parseAddress);

function indexRecord(
  m: Omit<ArchiveMessageInput, 'rawMime' | 'attachments'>,
  emlPath: string,
  rawSizeBytes: number,
  sha256: string,
  attachments: ArchiveIndexEntry['attachments'],
): ArchiveIndexEntry {
  const sender = parseAddress(m.fromAddress);
  return {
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
    emlPath,
    rawSizeBytes,
    sha256,
    attachments,
    ...(m.substitute ? { substitute: true } : {}),
  };
}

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
      const record = indexRecord(m, added.emlPath, added.rawSizeBytes, added.sha256, m.attachments.map((a, i) => ({
        attachmentId: a.attachmentId,
        filename: a.filename,
        contentType: a.contentType,
        ...added.attachments[i],
      })));
      pending.push(record);
      if (pending.length >= INDEX_BATCH) await flush();
      return record;
    },
    async addImapMessages(config, folder, wanted, describe) {
      settle();
      const answers = await withArchiveErrors(() => addImapMessages(handle, config, folder, wanted));
      for (const a of answers) {
        if (a.error !== undefined || a.emlPath === undefined) continue;
        const m = describe(a.id);
        const byPart = new Map((a.attachments ?? []).map((x) => [x.partId, x]));
        const attachments = m.attachments.flatMap((x) => {
          const got = byPart.get(x.partId);
          return got
            ? [{ attachmentId: x.attachmentId, filename: x.filename, contentType: x.contentType, sizeBytes: got.sizeBytes, contentHashSha256: got.contentHashSha256, archivePath: got.archivePath }]
            : [];
        });
        pending.push(indexRecord(m, a.emlPath, a.rawSizeBytes ?? 0, a.sha256 ?? '', attachments));
        if (pending.length >= INDEX_BATCH) await flush();
      }
      return answers;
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
