// Running one backup: select the messages, fetch each original from the
// account's provider, hand it to the archive writer, and record the run as a
// job and, when it succeeds, a snapshot.
import { getEmailProvider, type EmailProvider } from '../../providers/emailProvider';
import { getAccount } from '../../store/accounts';
import { mkdir } from '../../shell/fs';
import { createArchiveWriter, type ArchiveWriterSession, type ImapMessageFields } from '../archive/writer';
import type { ArchiveAttachmentInput, ArchiveHeaderInput, ArchiveFolder, ArchiveMessageInput, ScopeReport } from '../archive/types';
import {
  getLatestSnapshot,
  insertBackupJob,
  insertBackupSnapshot,
  updateBackupJob,
  type BackupSnapshot,
  type FolderCursor,
} from '../backupService';
import { exportCalendarEvents, exportContacts } from '../exports';
import { getBackupDir, joinPath } from './folder';
import { archiveFileName, buildSubstitute, chooseFolders, labelFolder, splitAddresses, type ListedFolder, type StoredMessage } from './message';
import {
  countSelection,
  folderStates,
  messageBody,
  pageAttachments,
  selectPage,
  type PageKey,
  type SelectionBounds,
  type StoredAttachment,
} from './selection';
import { CANCELLED_TEXT, type BackupOptions, type BackupProgress, type FullBackupResult, type IncrementalBackupResult } from './types';

// Tests replace the provider lookup and the clock.
export interface EngineDeps {
  provider(accountId: string): Promise<Pick<EmailProvider, 'listFolders' | 'fetchRawMessage' | 'fetchAttachment'>>;
  now(): Date;
}
const defaultDeps: EngineDeps = { provider: getEmailProvider, now: () => new Date() };
let deps: EngineDeps = defaultDeps;
export function setEngineDeps(next: Partial<EngineDeps> | null): void {
  deps = next ? { ...defaultDeps, ...next } : defaultDeps;
}

const running = new Map<string, AbortController>();

export function cancelBackupJob(jobId: string): boolean {
  const signal = running.get(jobId);
  if (!signal) return false;
  signal.abort();
  running.delete(jobId);
  return true;
}

const randomTail = (length: number) => Math.random().toString(36).slice(2, 2 + length);
const seconds = (d: Date) => Math.floor(d.getTime() / 1000);
const messageText = (error: unknown) => (error instanceof Error ? error.message : String(error));

class Cancelled extends Error {
  constructor() {
    super(CANCELLED_TEXT);
  }
}

interface RunPlan {
  jobId: string;
  kind: 'full' | 'incremental';
  options: BackupOptions;
  account: { id: string; email: string; display_name: string | null; provider: string; history_id: string | null };
  previous: BackupSnapshot | null;
  // Seconds.
  startedAt: number;
}

interface RunOutcome {
  archiveFilePath: string;
  archiveSizeBytes: number;
  archiveSha256: string;
  scopeReport: ScopeReport;
  processed: number;
}

async function outputPath(options: BackupOptions, kind: 'full' | 'incremental', email: string): Promise<string> {
  if (options.customOutputPath) return options.customOutputPath;
  const folder = await getBackupDir().catch(() => '.');
  await mkdir(folder, { recursive: true });
  return joinPath(folder, archiveFileName(kind, email, deps.now()));
}

async function attachmentsOf(
  provider: Awaited<ReturnType<EngineDeps['provider']>>,
  m: StoredMessage,
  rows: readonly StoredAttachment[],
): Promise<{ list: ArchiveAttachmentInput[]; bytes: number }> {
  const list: ArchiveAttachmentInput[] = [];
  let bytes = 0;
  for (const row of rows) {
    const remoteId = row.imap_part_id ?? row.gmail_attachment_id;
    if (!remoteId) continue;
    try {
      const content = await provider.fetchAttachment(m.id, remoteId);
      list.push({
        attachmentId: row.id,
        filename: row.filename || 'attachment',
        contentType: row.mime_type || 'application/octet-stream',
        dataBase64: content.data,
      });
      bytes += content.size;
    } catch {
      // An attachment that cannot be fetched is left out; the message stays.
    }
  }
  return { list, bytes };
}

// How messages without a stored folder (hosted mail) are filed: by their
// labels, among the listed folders; `keep`, when set, the folder paths a
// run writes (the store cannot tell a hosted message's folder before its
// labels are fetched).
interface Filing {
  listed: readonly ListedFolder[];
  keep: ReadonlySet<string> | null;
}

// The common run of both kinds; `bounds` fixes what it takes.
async function runBackup(
  plan: RunPlan,
  signal: AbortSignal,
  folders: ArchiveFolder[],
  scope: Omit<ScopeReport, 'failedMessagesCount'>,
  bounds: SelectionBounds,
  cursors: Record<string, FolderCursor>,
  selectedAt: number,
  shown: ReadonlyMap<string, string>,
  filing: Filing,
): Promise<RunOutcome> {
  const { options, account, jobId, kind } = plan;
  const checkCancel = () => {
    if (signal.aborted) throw new Cancelled();
  };
  const progress = (p: Omit<BackupProgress, 'totalFolders'>) => options.onProgress?.({ ...p, totalFolders: folders.length });
  const provider = await deps.provider(account.id);
  const totalMessages = await countSelection(account.id, bounds);
  await updateBackupJob(jobId, { totalFolders: folders.length, totalMessages });
  progress({ phase: 'fetching', processedFolders: 0, processedMessages: 0, totalMessages, bytesTransferred: 0 });

  const path = await outputPath(options, kind, account.email);
  await updateBackupJob(jobId, { archiveFilePath: path });
  const full = kind === 'full';
  const [calendar, contacts] = full ? await exportsFor(options, account.id) : [null, null];
  const header: ArchiveHeaderInput = {
    accountId: account.id,
    accountEmail: account.email,
    accountDisplayName: account.display_name,
    provider: account.provider,
    backupType: kind,
    outputPath: path,
    folders,
    scopeReport: { ...scope, failedMessagesCount: 0 },
    gmailHistoryId: account.history_id,
    encryptionPassphrase: options.encryptionPassphrase ?? null,
    calendarIcs: calendar,
    contactsVcf: contacts,
  };
  const writer: ArchiveWriterSession = await createArchiveWriter(header);
  let processed = 0;
  let failed = 0;
  let substitutes = 0;
  let bytes = 0;
  const imapConfig = await imapConfigOf(provider);
  try {
    let after: PageKey | null = null;
    for (;;) {
      checkCancel();
      const page = await selectPage(account.id, bounds, after);
      if (page.length === 0) break;
      const viaHost = imapConfig ? page.filter((m) => m.imap_folder !== null && m.imap_uid !== null) : [];
      const direct = imapConfig ? page.filter((m) => m.imap_folder === null || m.imap_uid === null) : page;
      const stored = await pageAttachments(account.id, page.map((m) => m.id));
      const storedOf = (id: string) => stored.get(id) ?? [];
      const fallbacks: StoredMessage[] = [];
      // A page spans folders; each folder's share is fetched over a
      // connection of its own. The calls are sent together, but the host
      // runs archive calls one after another on one worker (and the writer
      // takes one message at a time), so the folders are fetched in turn.
      // Every call settles before a failure ends the run, so none writes
      // into an aborted archive.
      const settled = await Promise.allSettled(
        [...groupByFolder(viaHost)].map(async ([folder, group]) => {
          const fields = new Map<string, ImapMessageFields>();
          const wanted = [];
          for (const m of group) {
            // The sync keeps an IMAP part's section in the provider id column.
            const rows = storedOf(m.id).filter((r) => r.imap_part_id ?? r.gmail_attachment_id);
            fields.set(m.id, {
              ...messageFields(m, full, false, shown),
              attachments: rows.map((r) => ({
                attachmentId: r.id,
                filename: r.filename || 'attachment',
                contentType: r.mime_type || 'application/octet-stream',
                partId: (r.imap_part_id ?? r.gmail_attachment_id)!,
              })),
            });
            wanted.push({ id: m.id, uid: m.imap_uid!, parts: rows.map((r) => (r.imap_part_id ?? r.gmail_attachment_id)!) });
          }
          return { group, answers: await writer.addImapMessages(imapConfig, folder, wanted, (id) => fields.get(id)!) };
        }),
      );
      const answers = settled.map((s) => {
        if (s.status === 'rejected') throw s.reason;
        return s.value;
      });
      for (const { group, answers: folderAnswers } of answers) {
        const byId = new Map(group.map((m) => [m.id, m]));
        for (const answer of folderAnswers) {
          if (answer.error !== undefined) {
            fallbacks.push(byId.get(answer.id)!);
            continue;
          }
          processed += 1;
          bytes += (answer.fetchedBytes ?? 0) + (answer.attachments ?? []).reduce((n, a) => n + a.sizeBytes, 0);
        }
      }
      for (const m of [...direct, ...fallbacks]) {
        const forced = fallbacks.includes(m);
        try {
          // Bytes as the server sent them: a text here would be encoded
          // again on its way into the archive.
          let raw: Uint8Array;
          let labelIds: string[] | null = null;
          let substitute = forced;
          const standIn = async () => new TextEncoder().encode(buildSubstitute(m, full, await messageBody(account.id, m.id)));
          if (forced) raw = await standIn();
          else {
            try {
              const fetched = await provider.fetchRawMessage(m.id);
              raw = fetched.bytes;
              labelIds = fetched.labelIds;
            } catch {
              raw = await standIn();
              substitute = true;
            }
          }
          const filed = m.imap_folder === null ? labelFolder(labelIds, filing.listed) : null;
          if (filing.keep && !filing.keep.has(filed ?? m.imap_folder ?? 'INBOX')) continue;
          const attachments = forced ? { list: [], bytes: 0 } : await attachmentsOf(provider, m, storedOf(m.id));
          await writer.addMessage({ ...messageFields(m, full, substitute, shown, filed), rawMime: raw, attachments: attachments.list });
          processed += 1;
          if (substitute) substitutes += 1;
          bytes += raw.length + attachments.bytes;
        } catch (error) {
          if (!full) throw error;
          failed += 1;
        }
      }
      const last = page[page.length - 1];
      after = { date: last.date, id: last.id };
      await updateBackupJob(jobId, {
        processedMessages: processed,
        totalBytes: bytes,
        checkpointData: JSON.stringify({ substituteMessages: substitutes, failedMessages: failed }),
      });
      progress({ phase: 'fetching', processedFolders: 1, processedMessages: processed, totalMessages, bytesTransferred: bytes });
    }
    checkCancel();
    progress({ phase: 'compressing', processedFolders: folders.length, processedMessages: processed, totalMessages, bytesTransferred: bytes });
    const scopeReport: ScopeReport = { ...scope, failedMessagesCount: failed };
    // The writer reads the header again at the end: the count is known now.
    header.scopeReport = scopeReport;
    const result = await writer.finish();
    // An incremental run is dated by its start, as its job row says.
    const completedAt = full ? seconds(deps.now()) : plan.startedAt;
    await updateBackupJob(jobId, {
      status: 'completed',
      completedAt,
      archiveFilePath: result.archiveFilePath,
      archiveSize: result.archiveSizeBytes,
      totalBytes: result.archiveSizeBytes,
      archiveSha256: result.archiveSha256,
      processedFolders: folders.length,
      processedMessages: processed,
      scopeReport: JSON.stringify(scopeReport),
    });
    await insertBackupSnapshot({
      // A tail as job ids have: two runs finishing in one millisecond (the
      // dashboard and the scheduler) must not fail the second on its insert.
      id: `${full ? 'snap_' : 'snap_inc_'}${deps.now().getTime()}_${randomTail(4)}`,
      accountId: account.id,
      jobId,
      archiveFilePath: result.archiveFilePath,
      gmailHistoryId: account.history_id,
      folderCursors: cursors,
      messageCount: (full ? 0 : plan.previous?.messageCount ?? 0) + processed,
      totalSizeBytes: (full ? 0 : plan.previous?.totalSizeBytes ?? 0) + result.archiveSizeBytes,
      createdAt: selectedAt,
    });
    progress({ phase: 'finalizing', processedFolders: folders.length, processedMessages: processed, totalMessages, bytesTransferred: result.archiveSizeBytes });
    return { ...result, scopeReport, processed };
  } catch (error) {
    await writer.abort().catch(() => undefined);
    throw error;
  }
}

// `shown`: stored folder names to the names the folder records show;
// `filed`: the folder of a hosted message's labels.
function messageFields(
  m: StoredMessage,
  full: boolean,
  substitute: boolean,
  shown: ReadonlyMap<string, string>,
  filed: string | null = null,
): Omit<ArchiveMessageInput, 'rawMime' | 'attachments'> {
  const stored = m.imap_folder ?? 'INBOX';
  const folder = filed ?? shown.get(stored) ?? stored;
  return {
    id: m.id,
    folderPath: folder,
    folderId: folder.toLowerCase(),
    threadId: m.thread_id,
    subject: m.subject,
    snippet: m.snippet,
    fromName: m.from_name,
    fromAddress: m.from_address ?? '',
    toAddresses: splitAddresses(m.to_addresses),
    ccAddresses: splitAddresses(m.cc_addresses),
    bccAddresses: full ? splitAddresses(m.bcc_addresses) : [],
    date: m.date,
    isRead: m.is_read === 1,
    isStarred: m.is_starred === 1,
    labels: [folder],
    messageIdHeader: m.message_id_header,
    substitute,
  };
}

function groupByFolder(messages: readonly StoredMessage[]): Map<string, StoredMessage[]> {
  const groups = new Map<string, StoredMessage[]>();
  for (const m of messages) {
    const list = groups.get(m.imap_folder!) ?? [];
    list.push(m);
    groups.set(m.imap_folder!, list);
  }
  return groups;
}

// IMAP accounts have the host fetch their mail into the archive; other
// providers hand the bytes over.
const hasImapConfig = (provider: object) => typeof (provider as { getImapConfig?: unknown }).getImapConfig === 'function';

async function imapConfigOf(provider: object): Promise<unknown | null> {
  return hasImapConfig(provider) ? (provider as { getImapConfig: () => Promise<unknown> }).getImapConfig() : null;
}

async function exportsFor(options: BackupOptions, accountId: string): Promise<[string | null, string | null]> {
  let calendar: string | null = null;
  let contacts: string | null = null;
  if (options.includeCalendar !== false) {
    try {
      calendar = (await exportCalendarEvents(accountId))?.icsContent ?? null;
    } catch (error) {
      console.warn('Could not export calendar events to backup:', error);
    }
  }
  if (options.includeContacts !== false) {
    try {
      contacts = (await exportContacts())?.vcfContent ?? null;
    } catch (error) {
      console.warn('Could not export contacts to backup:', error);
    }
  }
  return [calendar, contacts];
}

async function loadAccount(accountId: string): Promise<RunPlan['account']> {
  const account = await getAccount(accountId);
  if (!account) throw new Error(`Account ${accountId} not found`);
  return {
    id: account.id,
    email: account.email,
    display_name: account.display_name ?? null,
    provider: account.provider ?? 'gmail',
    history_id: account.history_id ?? null,
  };
}

// The cursors of what a run takes: each stored folder's UIDVALIDITY and the
// highest UID selected.
async function capsAndCursors(accountId: string) {
  const uidCaps: Record<string, number> = {};
  const cursors: Record<string, FolderCursor> = {};
  for (const state of await folderStates(accountId)) {
    uidCaps[state.folder_path] = state.max_uid ?? 0;
    cursors[state.folder_path] = { uidvalidity: state.uidvalidity ?? 0, lastUid: state.max_uid ?? 0 };
  }
  return { uidCaps, cursors };
}

async function execute(plan: RunPlan, signal: AbortSignal): Promise<RunOutcome & { jobId: string }> {
  const { options, account, jobId, kind, startedAt } = plan;
  await insertBackupJob({ id: jobId, accountId: account.id, jobType: kind, status: 'running', destinationId: options.destinationId ?? null, startedAt });
  options.onJobStarted?.(jobId);
  try {
    options.onProgress?.({ phase: 'discovering', processedFolders: 0, totalFolders: 0, processedMessages: 0, totalMessages: 0, bytesTransferred: 0 });
    if (signal.aborted) throw new Cancelled();
    const provider = await deps.provider(account.id);
    const listed = await provider.listFolders();
    const shown = new Map(listed.filter((f) => f.rawPath).map((f) => [f.rawPath!, f.path]));
    const selectedAt = seconds(deps.now());
    const { uidCaps, cursors } = await capsAndCursors(account.id);
    // Hosted mail is stored without a folder: its share is chosen by the
    // labels each message turns out to carry.
    const byFolder = hasImapConfig(provider);
    let folders: ArchiveFolder[];
    let scope: Omit<ScopeReport, 'failedMessagesCount'>;
    let bounds: SelectionBounds;
    let keep: ReadonlySet<string> | null = null;
    // The store files hosted mail under "INBOX": all of it is selected, and
    // `keep` sorts it once its labels are known.
    const selected = (paths: string[]) => (byFolder ? paths : [...new Set([...paths, 'INBOX'])]);
    if (kind === 'full') {
      const choice = chooseFolders(listed, options.includeFolders, options.excludeFolders, options.includeTrashAndSpam === true);
      folders = choice.folders;
      scope = { includedFolders: choice.includedFolders, skippedFolders: choice.skippedFolders, unsupportedFeatures: [] };
      if (!byFolder) keep = new Set(choice.includedPaths);
      bounds = { folders: selected(choice.includedPaths), uidCaps, uidFloors: {}, receivedAfter: -1, receivedUpTo: selectedAt * 1000 + 999 };
    } else {
      let taken: string[] | null = null;
      if (options.excludeFolders && options.excludeFolders.length > 0) {
        const choice = chooseFolders(listed, undefined, options.excludeFolders, true);
        folders = choice.folders;
        scope = { includedFolders: choice.includedFolders, skippedFolders: choice.skippedFolders, unsupportedFeatures: [] };
        taken = choice.includedPaths;
        if (!byFolder) keep = new Set(taken);
        // A folder left out keeps its old cursor, so a later run that takes
        // it starts where the last one that took it stopped.
        for (const path of Object.keys(cursors)) {
          if (taken.includes(path)) continue;
          const before = plan.previous!.folderCursors[path];
          if (before) cursors[path] = before;
          else delete cursors[path];
        }
      } else {
        folders = listed.map(({ id, name, path, type, specialUse, delimiter, messageCount }) => ({ id, name, path, type, specialUse, delimiter, messageCount }));
        scope = { includedFolders: listed.map((f) => f.name), skippedFolders: [], unsupportedFeatures: [] };
      }
      const previous = plan.previous!.folderCursors;
      const uidFloors: Record<string, number> = {};
      for (const [path, cursor] of Object.entries(cursors)) {
        const before = previous[path];
        // A folder that is new or whose UIDVALIDITY changed is taken whole.
        if (before && before.uidvalidity === cursor.uidvalidity) uidFloors[path] = before.lastUid;
      }
      bounds = {
        folders: taken && selected(taken),
        uidCaps,
        uidFloors,
        receivedAfter: plan.previous!.createdAt * 1000 + 999,
        receivedUpTo: selectedAt * 1000 + 999,
      };
    }
    const outcome = await runBackup(plan, signal, folders, scope, bounds, cursors, selectedAt, shown, { listed, keep });
    return { ...outcome, jobId };
  } catch (error) {
    const cancelled = signal.aborted;
    await updateBackupJob(jobId, {
      status: cancelled ? 'cancelled' : 'failed',
      completedAt: kind === 'full' ? seconds(deps.now()) : startedAt,
      errorMessage: cancelled ? CANCELLED_TEXT : messageText(error),
    }).catch(() => undefined);
    throw cancelled ? new Error(CANCELLED_TEXT) : error;
  }
}

export async function executeAccountBackup(options: BackupOptions): Promise<FullBackupResult> {
  const started = deps.now();
  const jobId = `job_${started.getTime()}_${randomTail(6)}`;
  const signal = new AbortController();
  running.set(jobId, signal);
  try {
    const account = await loadAccount(options.accountId);
    const out = await execute({ jobId, kind: 'full', options, account, previous: null, startedAt: seconds(started) }, signal.signal);
    return {
      jobId,
      archiveFilePath: out.archiveFilePath,
      totalMessages: out.processed,
      archiveSizeBytes: out.archiveSizeBytes,
      archiveSha256: out.archiveSha256,
      scopeReport: out.scopeReport,
    };
  } finally {
    running.delete(jobId);
  }
}

export async function executeIncrementalBackup(options: BackupOptions): Promise<IncrementalBackupResult> {
  const started = deps.now();
  const account = await loadAccount(options.accountId);
  const previous = await getLatestSnapshot(account.id);
  if (!previous) {
    const full = await executeAccountBackup({ ...options, backupType: 'full' });
    return {
      jobId: full.jobId,
      archiveFilePath: full.archiveFilePath,
      newMessagesCount: full.totalMessages,
      totalMessagesCount: full.totalMessages,
      archiveSizeBytes: full.archiveSizeBytes,
      archiveSha256: full.archiveSha256,
      scopeReport: full.scopeReport,
    };
  }
  const jobId = `job_inc_${started.getTime()}_${randomTail(6)}`;
  const signal = new AbortController();
  // Registered like a full run, so the dashboard's Cancel stops it too.
  running.set(jobId, signal);
  try {
    const out = await execute({ jobId, kind: 'incremental', options, account, previous, startedAt: seconds(started) }, signal.signal);
    return {
      jobId,
      archiveFilePath: out.archiveFilePath,
      newMessagesCount: out.processed,
      totalMessagesCount: previous.messageCount + out.processed,
      archiveSizeBytes: out.archiveSizeBytes,
      archiveSha256: out.archiveSha256,
      scopeReport: out.scopeReport,
    };
  } finally {
    running.delete(jobId);
  }
}
