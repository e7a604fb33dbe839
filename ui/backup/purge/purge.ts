// Frees server space by deleting stored messages there and locally, but only
// messages that a verified archive of the account holds as a real copy: a
// record with the message's id (and its Message-ID, when both have one),
// not a substitute, whose ".eml" entry is listed with the record's digest.
// The latest snapshot's archive must verify before anything is deleted.
import { getEmailProvider } from '../../providers/emailProvider';
import { getAccount } from '../../store/accounts';
import { deleteEmptyThreads } from '../../store/threads';
import { openArchiveFile, type OpenArchive } from '../archive/reader';
import { getLatestSnapshot, toBackupSnapshot, type BackupSnapshot } from '../backupService';
import { normalizeMessageId } from '../restore/keys';
import { deleteStoredMessage, getAccountSnapshotRows, getPurgeCandidates, type PurgeMessageRow } from './data';

export type PurgeAgeFilter = 'older_1y' | 'older_2y' | 'older_6m' | 'older_3m' | 'trash_spam_only' | 'all_backed_up';

export const DAY_MS = 86_400_000;
export const DEFAULT_MESSAGE_BYTES = 51_200;
export const NO_SNAPSHOT_TEXT =
  'Safety Guard Triggered: No verified backup snapshot found for this account. Please run a Full Backup first before cleaning server storage.';
export const corruptedArchiveText = (n: number) =>
  `Safety Guard Triggered: Local archive validation failed (${n} corrupted files). Purge aborted to protect your emails.`;

const AGE_DAYS: Partial<Record<PurgeAgeFilter, number>> = { older_3m: 90, older_6m: 180, older_1y: 365, older_2y: 730 };

export interface AgeBucket {
  count: number;
  estimatedBytes: number;
}

export interface StorageAnalysis {
  accountId: string;
  accountEmail: string;
  totalMessages: number;
  totalEstimatedBytes: number;
  latestBackupSnapshot: {
    id: string;
    archivePath: string;
    createdAtUtc: string;
    totalMessages: number;
    archiveSizeBytes: number;
  } | null;
  // Of the backed-up messages only: what each choice would remove.
  ageBreakdown: {
    older3Months: AgeBucket;
    older6Months: AgeBucket;
    older1Year: AgeBucket;
    older2Years: AgeBucket;
    trashAndSpam: AgeBucket;
  };
  // Stored messages a verified archive holds: "All Backed Up Emails".
  backedUp: AgeBucket;
}

export interface PurgeProgress {
  phase: string;
  processed: number;
  total: number;
  bytesFreed: number;
}

export interface PurgeResult {
  purgedCount: number;
  bytesFreed: number;
  freedMegabytes: string;
  backupVerifiedPath: string;
  // Messages whose server deletion failed; they stay in the local store.
  failedCount: number;
  firstError: string | null;
}

export const estimatedBytes = (m: Pick<PurgeMessageRow, 'raw_size'>) =>
  typeof m.raw_size === 'number' && m.raw_size > 0 ? m.raw_size : DEFAULT_MESSAGE_BYTES;

// Unix ms of a stored date; one that cannot be read counts as now.
export function messageTime(date: PurgeMessageRow['date'], now: number): number {
  if (typeof date === 'number' && Number.isFinite(date)) return date;
  if (typeof date === 'string') {
    const t = /^-?\d+$/.test(date.trim()) ? Number(date) : Date.parse(date);
    if (Number.isFinite(t)) return t;
  }
  return now;
}

export function isSelected(filter: PurgeAgeFilter, m: PurgeMessageRow, now: number): boolean {
  if (filter === 'all_backed_up') return true;
  const days = AGE_DAYS[filter];
  if (days === undefined) return false; // trash_spam_only takes no message
  return messageTime(m.date, now) < now - days * DAY_MS;
}

// Archived copies by message id: the Message-IDs they carry (empty text
// for a copy without one).
type Held = Map<string, Set<string>>;

function addHeld(held: Held, archive: OpenArchive): void {
  const listed = archive.session.checksums;
  for (const r of archive.session.messages) {
    if (r.substitute || !r.sha256 || !r.emlPath) continue;
    const digest = listed[r.emlPath];
    if (!digest || digest.toLowerCase() !== r.sha256.toLowerCase()) continue;
    const ids = held.get(r.id) ?? new Set<string>();
    ids.add(normalizeMessageId(r.messageIdHeader));
    held.set(r.id, ids);
  }
}

export function isHeld(held: Held, m: PurgeMessageRow): boolean {
  const ids = held.get(m.id);
  if (!ids) return false;
  const own = normalizeMessageId(m.message_id_header);
  if (!own) return true;
  // A copy without a Message-ID cannot contradict ours; one with another
  // Message-ID is another message under the same id.
  return ids.has(own) || ids.has('');
}

async function openVerified(path: string): Promise<{ archive: OpenArchive; valid: boolean; bad: number }> {
  const archive = await openArchiveFile(path);
  try {
    const v = await archive.verify();
    return { archive, valid: v.isValid, bad: v.corruptedFiles.length + v.missingFiles.length };
  } catch (error) {
    await archive.close();
    throw error;
  }
}

// The copies held by every snapshot archive of the account that opens
// without a passphrase and verifies; `latest`, when given, was verified
// already by the caller.
async function collectHeld(accountId: string, latest?: { path: string; archive: OpenArchive }): Promise<Held> {
  const held: Held = new Map();
  const paths = new Set<string>();
  if (latest) {
    addHeld(held, latest.archive);
    paths.add(latest.path);
  }
  for (const row of await getAccountSnapshotRows(accountId)) {
    const snap = toBackupSnapshot(row);
    if (!snap.archiveFilePath || paths.has(snap.archiveFilePath)) continue;
    paths.add(snap.archiveFilePath);
    try {
      const { archive, valid } = await openVerified(snap.archiveFilePath);
      try {
        if (valid) addHeld(held, archive);
      } finally {
        await archive.close();
      }
    } catch (error) {
      console.warn(`[purge] Archive ${snap.archiveFilePath} is not counted as a backup:`, error);
    }
  }
  return held;
}

const bucket = (): AgeBucket => ({ count: 0, estimatedBytes: 0 });
const add = (b: AgeBucket, bytes: number) => {
  b.count++;
  b.estimatedBytes += bytes;
};

function snapshotSummary(s: BackupSnapshot | null): StorageAnalysis['latestBackupSnapshot'] {
  if (!s) return null;
  return {
    id: s.id,
    archivePath: s.archiveFilePath,
    createdAtUtc: new Date(s.createdAt * 1000).toISOString(),
    totalMessages: s.messageCount,
    archiveSizeBytes: s.totalSizeBytes,
  };
}

async function requireAccount(accountId: string) {
  const account = await getAccount(accountId);
  if (!account) throw new Error(`Account not found: ${accountId}`);
  return account;
}

export async function analyzeServerStorage(accountId: string, now = Date.now()): Promise<StorageAnalysis> {
  const account = await requireAccount(accountId);
  const stored = await getPurgeCandidates(accountId);
  const latest = await getLatestSnapshot(accountId);
  const held = latest ? await collectHeld(accountId) : new Map();
  const analysis: StorageAnalysis = {
    accountId,
    accountEmail: account.email,
    totalMessages: stored.length,
    totalEstimatedBytes: 0,
    latestBackupSnapshot: snapshotSummary(latest),
    ageBreakdown: { older3Months: bucket(), older6Months: bucket(), older1Year: bucket(), older2Years: bucket(), trashAndSpam: bucket() },
    backedUp: bucket(),
  };
  const cutoffs: [keyof StorageAnalysis['ageBreakdown'], number][] = [
    ['older3Months', 90], ['older6Months', 180], ['older1Year', 365], ['older2Years', 730],
  ];
  for (const m of stored) {
    const bytes = estimatedBytes(m);
    analysis.totalEstimatedBytes += bytes;
    if (!isHeld(held, m)) continue;
    add(analysis.backedUp, bytes);
    const t = messageTime(m.date, now);
    for (const [key, days] of cutoffs) if (t < now - days * DAY_MS) add(analysis.ageBreakdown[key], bytes);
  }
  return analysis;
}

export const freedMegabytes = (bytes: number) => (bytes / 1048576).toFixed(2);

export async function purgeServerMessages(options: {
  accountId: string;
  ageFilter: PurgeAgeFilter;
  onProgress?: (p: PurgeProgress) => void;
  now?: number;
}): Promise<PurgeResult> {
  const { accountId, ageFilter } = options;
  const report = options.onProgress ?? (() => undefined);
  const now = options.now ?? Date.now();
  await requireAccount(accountId);
  const latest = await getLatestSnapshot(accountId);
  if (!latest || !latest.archiveFilePath) throw new Error(NO_SNAPSHOT_TEXT);
  const path = latest.archiveFilePath;

  report({ phase: 'Verifying integrity of local backup archive before purge...', processed: 0, total: 1, bytesFreed: 0 });
  const verified = await openVerified(path);
  let held: Held;
  try {
    if (!verified.valid) throw new Error(corruptedArchiveText(verified.bad));
    held = await collectHeld(accountId, { path, archive: verified.archive });
  } finally {
    await verified.archive.close();
  }

  const selected = (await getPurgeCandidates(accountId)).filter((m) => isHeld(held, m) && isSelected(ageFilter, m, now));
  const result: PurgeResult = { purgedCount: 0, bytesFreed: 0, freedMegabytes: '0.00', backupVerifiedPath: path, failedCount: 0, firstError: null };
  if (selected.length === 0) return result;

  const threads = new Map<string, PurgeMessageRow[]>();
  for (const m of selected) {
    const key = m.thread_id || m.id;
    const list = threads.get(key) ?? [];
    list.push(m);
    threads.set(key, list);
  }
  const provider = await getEmailProvider(accountId);
  for (const [threadId, messages] of threads) {
    try {
      await provider.permanentDelete(threadId, messages.map((m) => m.id));
    } catch (error) {
      // The server still holds them: so does the local store.
      console.error(`Failed to permanentDelete thread ${threadId} on server:`, error);
      result.failedCount += messages.length;
      result.firstError ??= error instanceof Error ? error.message : String(error);
      continue;
    }
    for (const m of messages) {
      await deleteStoredMessage(accountId, m.id);
      result.purgedCount++;
      result.bytesFreed += estimatedBytes(m);
    }
    report({
      phase: `Safely freeing server quota (${result.purgedCount}/${selected.length} emails purged)...`,
      processed: result.purgedCount,
      total: selected.length,
      bytesFreed: result.bytesFreed,
    });
  }
  // A conversation whose every message went is gone too; the list would
  // show it and it would open empty.
  await deleteEmptyThreads(accountId, [...threads.keys()]);
  result.freedMegabytes = freedMegabytes(result.bytesFreed);
  return result;
}
