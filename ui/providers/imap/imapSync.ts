// The full synchronisation of an IMAP account: the folders become labels,
// every folder is searched for the synchronisation period and its messages
// are fetched and stored slice by slice, each straight into the conversation
// the batch so far points to (its thread row written with it), then the
// whole batch is threaded and the conversations written again, moving only
// the messages the whole batch puts elsewhere.
//
// A full pass, "Full resync" among them, ends by asking the server which of
// the stored messages it still has, as the delta does: rows gone from it
// leave the store with the conversations they leave empty.
//
// Nothing fetched is lost to a cut: a folder's state records only the UIDs
// up to which everything is stored (or left out by the date filter), and it
// is written in the transaction that stored them.
import { getAccount, updateAccountSyncState } from '../../store/accounts';
import { getFolderSyncStates, upsertFolderSyncState } from '../../store/folderSyncState';
import { assignMessagesToThreads, getStoredThreadIds, type ThreadAssignment } from '../../store/messages';
import { getStoredUidLows } from '../../store/serverState';
import { releaseHeldValues } from '../../store/bridge';
import { withTransaction } from '../../store/store';
import { deleteMessagesById } from '../../store/threadActions';
import {
  deleteEmptyThreads,
  deleteThreadLabelsOf,
  deleteThreadRows,
  getExistingThreadIds,
  insertThreadLabels,
  upsertThreads,
  type ThreadLabelLink,
  type ThreadRecord,
} from '../../store/threads';
import { nowMs, nowSeconds, waitMs } from '../clock';
import type { ParsedMessage, SyncProgress, SyncProgressCallback, SyncResult } from '../mailTypes';
import { countPendingOpsByResource } from '../offlineQueue';
import {
  buildImapConfig,
  imapDeltaCheck,
  imapListFolders,
  imapSearchFolder,
  type ImapConfig,
  type ImapFolder,
  type ImapMessage,
} from './imapCommands';
import { getImapCredential } from './imapCredential';
import { filterHiddenFolders, getImapMessageLabels, mapFolderToLabel, syncFoldersToLabels } from './imapFolderMapping';
import { imapRecordToParsed, storedAsRead } from './imapParsed';
import { errorMessage, fetchSlice, isNetworkError, settledPrefix, type SliceOutcome } from './imapSliceFetch';
import { applyServerChanges, heldRequest } from './imapServerState';
import { heldTokens, resetFolder, storeMessages } from './imapSyncStore';
import {
  buildThreads,
  makeSyntheticMessageId,
  ProvisionalThreads,
  type ThreadableMessage,
  type ThreadGroup,
} from './imapThreading';

export { errorMessage, isNetworkError, waitMs };

export const INITIAL_FETCH_BATCH = 400;
export const DELTA_FETCH_BATCH = 50;
export const THREAD_STORE_BATCH = 100;
// The full pass writes its conversations this many at a time: most need no
// write after the slices placed them, so each batch costs one query for
// pending operations and, at most, one transaction.
export const FULL_PASS_THREAD_BATCH = 500;
export const FAILURES_BEFORE_PAUSE = 3;
export const FAILURE_PAUSE_MS = 15_000;
export const FAILURES_BEFORE_STOP = 5;
export const FOLDER_PAUSE_MS = 1_000;
export const DEFAULT_SYNC_DAYS = 365;

const DAY_MS = 86_400_000;
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const SNIPPET_LENGTH = 200;

// IMAP's search date of the date's UTC calendar day, e.g. "1-Mar-2026".
export function formatImapDate(date: Date): string {
  return `${date.getUTCDate()}-${MONTHS[date.getUTCMonth()]}-${date.getUTCFullYear()}`;
}

// One day more than the period: SINCE compares the server's received date,
// in the server's zone; the exact cut-off is applied to what is fetched.
export function imapSinceDate(days: number): string {
  return formatImapDate(new Date(nowMs() - (days + 1) * DAY_MS));
}

export function imapMessageId(accountId: string, folder: string, uid: number): string {
  return `imap-${accountId}-${folder}-${uid}`;
}

// The first characters by code point, so no surrogate pair is cut in two.
function firstCharacters(text: string, count: number): string {
  return Array.from(text.slice(0, count * 2)).slice(0, count).join('');
}

export interface MappedImapMessage {
  parsed: ParsedMessage;
  threadable: ThreadableMessage;
}

export function toParsedImapMessage(
  message: ImapMessage,
  accountId: string,
  labelId: string,
  imapHost: string,
): MappedImapMessage {
  const id = imapMessageId(accountId, message.folder, message.uid);
  const date = message.date * 1000;
  const folderLabel = { labelId, labelName: labelId, type: 'user' as const };
  const snippet = message.snippet ?? firstCharacters(message.body_text ?? '', SNIPPET_LENGTH);
  const labels = getImapMessageLabels(folderLabel, storedAsRead(message), message.is_starred, message.is_draft);
  const parsed = imapRecordToParsed(message, id, snippet, labels, imapHost);
  const threadable: ThreadableMessage = {
    id,
    messageId: message.message_id ?? makeSyntheticMessageId(accountId, message.folder, message.uid),
    inReplyTo: message.in_reply_to,
    references: message.references,
    subject: message.subject,
    date,
  };
  return { parsed, threadable };
}

// A failure to release is logged, never raised over the failure that
// led to it: what stays held goes with the page.
async function releaseQuietly(tokens: readonly string[]): Promise<void> {
  try {
    await releaseHeldValues(tokens);
  } catch (error) {
    console.warn('[imapSync] Release of held bodies failed:', error);
  }
}

// The connection record every command of one pass uses.
export async function syncConnection(accountId: string): Promise<ImapConfig> {
  const account = await getAccount(accountId);
  if (!account) throw new Error(`Account ${accountId} not found`);
  return buildImapConfig(account, await getImapCredential(account));
}

// The folders of the pass, mirrored as labels.
export async function listSyncFolders(accountId: string, config: ImapConfig): Promise<ImapFolder[]> {
  const folders = filterHiddenFolders(await imapListFolders(config));
  await syncFoldersToLabels(accountId, folders);
  return folders;
}

// Per stored message, what the thread step needs.
interface MessageSummary {
  id: string;
  rfcMessageId: string;
  labelIds: string[];
  isRead: boolean;
  isStarred: boolean;
  hasAttachments: boolean;
  subject: string | null;
  snippet: string;
  date: number;
  folder: string;
  uid: number;
  // The conversation its row is in now.
  storedThread: string;
  // Its row was there before this pass, in a conversation of its own
  // (not a placeholder).
  wasStored: boolean;
}

interface FolderProgress {
  uidvalidity: number;
  lastUid: number;
}

// A thread row, its labels and the messages in it as one comparable text.
function writtenForm(record: ThreadRecord, labels: ReadonlySet<string>, members: readonly { id: string }[]): string {
  return JSON.stringify([record, [...labels].sort(), members.map((m) => m.id).sort()]);
}

export function addLabels(into: Map<string, Set<string>>, messageId: string, labelIds: readonly string[]): void {
  let set = into.get(messageId);
  if (!set) {
    set = new Set();
    into.set(messageId, set);
  }
  for (const label of labelIds) set.add(label);
}

class InitialSync {
  private readonly summaries = new Map<string, MessageSummary>();
  private readonly membersByThread = new Map<string, MessageSummary[]>();
  private readonly provisional = new ProvisionalThreads();
  // The conversations this pass stored new messages in by that guess.
  private readonly guessedThreads = new Set<string>();
  // Of those, the ones this pass made, each with what its row and labels
  // were last written as: where the threading agrees they need no rewrite.
  private readonly madeThreads = new Map<string, string | null>();
  private readonly threadables: ThreadableMessage[] = [];
  private readonly labelSets = new Map<string, Set<string>>();
  private readonly written = new Map<string, FolderProgress>();
  private readonly failures: string[] = [];
  private consecutiveFailures = 0;
  private processed = 0;
  private found = 0;
  private stored = 0;

  constructor(
    private readonly accountId: string,
    private readonly daysBack: number,
    private readonly report: (progress: SyncProgress) => void,
  ) {}

  async run(): Promise<SyncResult> {
    const config = await syncConnection(this.accountId);
    this.report({ phase: 'folders', current: 0, total: 1 });
    const folders = await listSyncFolders(this.accountId, config);
    console.log(`[imapSync] Initial sync for account ${this.accountId}: ${folders.length} syncable folders`);
    this.report({ phase: 'folders', current: 1, total: 1 });

    const total = folders.reduce((sum, f) => sum + f.exists, 0);
    const states = new Map((await getFolderSyncStates(this.accountId)).map((s) => [s.folder_path, s]));
    for (let i = 0; i < folders.length; i++) {
      const folder = folders[i];
      if (folder.exists === 0) continue;
      if (this.consecutiveFailures >= FAILURES_BEFORE_STOP) {
        console.warn(
          `[imapSync] Circuit breaker: ${this.consecutiveFailures} consecutive connection failures, skipping remaining ${folders.length - i} folders`,
        );
        break;
      }
      if (this.consecutiveFailures >= FAILURES_BEFORE_PAUSE) {
        console.warn(
          `[imapSync] Circuit breaker: ${this.consecutiveFailures} consecutive failures, waiting ${FAILURE_PAUSE_MS / 1000}s before next folder`,
        );
        await waitMs(FAILURE_PAUSE_MS);
      }
      if (i > 0) await waitMs(FOLDER_PAUSE_MS);
      try {
        await this.syncFolder(config, folder, states.get(folder.raw_path)?.uidvalidity ?? null, total);
      } catch (error) {
        console.error(`[imapSync] Failed to sync folder ${folder.path}:`, error);
        this.failures.push(`${folder.path}: ${errorMessage(error)}`);
        if (isNetworkError(error)) this.consecutiveFailures += 1;
      }
    }
    if (this.stored === 0 && this.failures.length > 0) {
      throw new Error(`All folders failed to sync: ${this.failures[0]}`);
    }
    await this.storeThreads();
    await this.followServer(config, folders);
    console.log(
      `[imapSync] Stored ${this.stored} messages in ${this.groupCount} threads (found ${this.found} on server)`,
    );
    // Also when messages were found but none kept (all outside the period):
    // a full pass that found only such mail would otherwise run again on
    // every background pass.
    await updateAccountSyncState(this.accountId, `imap-synced-${nowMs()}`);
    this.report({ phase: 'done', current: this.stored, total: this.stored });
    return { messages: [] };
  }

  private groupCount = 0;

  // Every stored UID of the listed folders asked for once (no mod-sequence:
  // the whole window), and the answer applied.
  private async followServer(config: ImapConfig, folders: readonly ImapFolder[]): Promise<void> {
    const listed = new Set(folders.map((f) => f.raw_path));
    const lows = await getStoredUidLows(this.accountId);
    const states = (await getFolderSyncStates(this.accountId)).filter(
      (s) => listed.has(s.folder_path) && lows.has(s.folder_path),
    );
    const requests = states.map((s) => ({ ...heldRequest(s, lows.get(s.folder_path)), modseq: 0 }));
    if (requests.length === 0) return;
    let answers;
    try {
      answers = await imapDeltaCheck(config, requests);
    } catch (error) {
      // The next ordinary pass asks again.
      console.warn('[imapSync] Check of stored messages failed:', error);
      return;
    }
    const checks = answers.flatMap((result) => {
      const k = requests.findIndex((r) => r.folder === result.folder);
      return k < 0 ? [] : [{ state: states[k], request: requests[k], result }];
    });
    const { modseqs } = await applyServerChanges(this.accountId, folders, checks);
    for (const state of states) {
      const modseq = modseqs.get(state.folder_path);
      if (modseq !== undefined) await upsertFolderSyncState({ ...state, modseq, last_sync_at: nowSeconds() });
    }
  }

  private async syncFolder(
    config: ImapConfig,
    folder: ImapFolder,
    storedUidvalidity: number | null,
    total: number,
  ): Promise<void> {
    const label = mapFolderToLabel(folder);
    const search = await imapSearchFolder(config, folder.raw_path, imapSinceDate(this.daysBack));
    this.consecutiveFailures = 0;
    const uidvalidity = search.folder_status.uidvalidity;
    if (storedUidvalidity !== null && storedUidvalidity !== uidvalidity) {
      console.warn(
        `UIDVALIDITY changed for folder ${folder.path} (was ${storedUidvalidity}, now ${uidvalidity}). Doing full resync of this folder.`,
      );
      await resetFolder(this.accountId, folder.raw_path);
    }
    const uids = [...search.uids].sort((a, b) => a - b);
    if (uids.length === 0) return;

    const cutoff = nowSeconds() - this.daysBack * 86_400;
    const settled = new Set<number>();
    let prefix = 0;
    let fetched = 0;
    let kept = 0;
    let undated = 0;
    // The next slice is fetched while this one is stored: the server and the
    // database work at once, and the order of what is stored stays the same.
    // The fetch keeps the bodies native, held for the insert that names them.
    const fetchFrom = (start: number) =>
      fetchSlice(config, folder.raw_path, uids.slice(start, start + INITIAL_FETCH_BATCH), start, folder.path, true);
    let next: Promise<SliceOutcome> = fetchFrom(0);
    // Whether `next` is a fetch not yet taken.
    let ahead = true;
    try {
      for (let start = 0; start < uids.length; start += INITIAL_FETCH_BATCH) {
        ahead = false;
        const outcome = await next;
        if (start + INITIAL_FETCH_BATCH < uids.length) {
          next = fetchFrom(start + INITIAL_FETCH_BATCH);
          ahead = true;
        }
        // What this slice holds and does not store (left out by the date
        // filter, or all of it when storing fails) is released.
        const unstored = new Set(heldTokens(outcome.messages));
        try {
          for (const uid of outcome.settled) settled.add(uid);
          const keptHere: { mapped: MappedImapMessage; imap: ImapMessage }[] = [];
          for (const message of outcome.messages) {
            fetched += 1;
            let date = message.date;
            if (date === 0) {
              undated += 1;
              date = nowSeconds();
            }
            if (date < cutoff) continue;
            const imap = date === message.date ? message : { ...message, date };
            const mapped = toParsedImapMessage(imap, this.accountId, label.labelId, config.host);
            keptHere.push({ mapped, imap });
          }
          const reached = settledPrefix(uids, settled, 0);
          const placed = await this.place(keptHere);
          if (keptHere.length > 0 || reached > prefix) {
            await withTransaction(async (tx) => {
              await upsertThreads(placed.threads, tx);
              await insertThreadLabels(this.accountId, placed.links, tx);
              await storeMessages(this.accountId, keptHere.map(({ mapped, imap }) => ({ parsed: mapped.parsed, imap })), tx);
              if (reached > 0) {
                await upsertFolderSyncState(
                  {
                    account_id: this.accountId,
                    folder_path: folder.raw_path,
                    uidvalidity,
                    last_uid: reached,
                    modseq: null,
                    last_sync_at: nowSeconds(),
                  },
                  tx,
                );
              }
            });
            for (const token of heldTokens(keptHere.map((k) => k.imap))) unstored.delete(token);
          }
          prefix = reached;
          if (reached > 0) this.written.set(folder.raw_path, { uidvalidity, lastUid: reached });
          for (const { summary, threadable } of placed.summaries) this.remember(summary, threadable);
          for (const [threadId, form] of placed.written) if (this.madeThreads.has(threadId)) this.madeThreads.set(threadId, form);
          kept += keptHere.length;
          this.stored += keptHere.length;
          if (outcome.settled.size > 0) {
            this.report({
              phase: 'messages',
              current: this.processed + Math.min(start + INITIAL_FETCH_BATCH, uids.length),
              total,
              folder: folder.path,
            });
          }
        } finally {
          await releaseQuietly([...unstored]);
        }
      }
    } finally {
      // A slice fetched ahead of a failure is never stored. Its fetch is
      // waited for (it ends in an outcome, never a throw), so that the
      // failure is reported with nothing of this folder held.
      if (ahead) await releaseQuietly(heldTokens((await next).messages));
    }
    this.found += fetched;
    this.processed += uids.length;
    if (undated > 0) {
      console.warn(
        `[imapSync] Folder ${folder.path}: ${undated}/${fetched} messages had unparseable dates, using current time as fallback`,
      );
    }
    console.log(`[imapSync] Folder ${folder.path}: ${uids.length} UIDs, ${fetched} fetched, ${kept} after date filter`);
  }

  // Where each of a slice's messages is stored, and the rows of the
  // conversations they go into, over every message this pass put there. A
  // guessed conversation with pending local operations is not written: its
  // new messages wait on placeholders of their own, as the end of the pass
  // expects. Sets each message's threadId.
  private async place(slice: readonly { mapped: MappedImapMessage; imap: ImapMessage }[]): Promise<{
    summaries: { summary: MessageSummary; threadable: ThreadableMessage }[];
    threads: ThreadRecord[];
    links: ThreadLabelLink[];
    written: Map<string, string>;
  }> {
    if (slice.length === 0) return { summaries: [], threads: [], links: [], written: new Map() };
    const stored = await getStoredThreadIds(
      this.accountId,
      slice.map((m) => m.mapped.parsed.id),
    );
    const guesses = slice.map((m) => this.provisional.assign(m.mapped.threadable));
    const pending = await countPendingOpsByResource(this.accountId, [...new Set(guesses)]);
    const summaries: { summary: MessageSummary; threadable: ThreadableMessage }[] = [];
    const joining = new Map<string, MessageSummary[]>();
    const placeholders: MessageSummary[] = [];
    slice.forEach(({ mapped: { parsed, threadable }, imap }, k) => {
      const guess = guesses[k];
      parsed.threadId = (pending.get(guess) ?? 0) > 0 ? parsed.id : guess;
      const before = stored.get(parsed.id);
      const summary: MessageSummary = {
        id: parsed.id,
        rfcMessageId: threadable.messageId,
        labelIds: parsed.labelIds,
        isRead: parsed.isRead,
        isStarred: parsed.isStarred,
        hasAttachments: parsed.hasAttachments,
        subject: parsed.subject,
        snippet: parsed.snippet,
        date: parsed.date,
        folder: imap.folder,
        uid: imap.uid,
        // An upsert keeps the conversation of a row already there.
        storedThread: before ?? parsed.threadId,
        wasStored: before !== undefined && before !== parsed.id,
      };
      summaries.push({ summary, threadable });
      if (before !== undefined) return;
      if (parsed.threadId === parsed.id) {
        placeholders.push(summary);
      } else {
        const list = joining.get(parsed.threadId) ?? [];
        list.push(summary);
        joining.set(parsed.threadId, list);
      }
    });
    const unseen = [...joining.keys()].filter((id) => !this.madeThreads.has(id) && !this.guessedThreads.has(id));
    const existing = await getExistingThreadIds(this.accountId, unseen);
    for (const id of unseen) if (!existing.has(id)) this.madeThreads.set(id, null);
    const threads: ThreadRecord[] = placeholders.map((m) => this.threadRecord(m.id, [m]));
    const links: ThreadLabelLink[] = [];
    const written = new Map<string, string>();
    for (const [threadId, added] of joining) {
      const members = [...(this.membersByThread.get(threadId) ?? []), ...added].sort((a, b) => a.date - b.date);
      const record = this.threadRecord(threadId, members);
      const labels = this.labelsOf(members);
      threads.push(record);
      for (const labelId of labels) links.push({ threadId, labelId });
      written.set(threadId, writtenForm(record, labels, members));
    }
    return { summaries, threads, links, written };
  }

  private remember(summary: MessageSummary, threadable: ThreadableMessage): void {
    this.summaries.set(summary.id, summary);
    const members = this.membersByThread.get(summary.storedThread) ?? [];
    members.push(summary);
    this.membersByThread.set(summary.storedThread, members);
    if (!summary.wasStored && summary.storedThread !== summary.id) this.guessedThreads.add(summary.storedThread);
    this.threadables.push(threadable);
    addLabels(this.labelSets, summary.rfcMessageId, summary.labelIds);
  }

  // Members oldest first.
  private threadRecord(id: string, members: readonly MessageSummary[]): ThreadRecord {
    const oldest = members[0];
    const newest = members[members.length - 1];
    return {
      id,
      accountId: this.accountId,
      subject: oldest.subject,
      snippet: newest.snippet,
      lastMessageAt: newest.date,
      // Copies of one message in several folders are one message.
      messageCount: new Set(members.map((m) => m.rfcMessageId)).size,
      isRead: members.every((m) => m.isRead),
      isStarred: members.some((m) => m.isStarred),
      isImportant: false,
      hasAttachments: members.some((m) => m.hasAttachments),
    };
  }

  private labelsOf(members: readonly MessageSummary[]): Set<string> {
    const labels = new Set<string>();
    for (const m of members) {
      for (const l of m.labelIds) labels.add(l);
      for (const l of this.labelSets.get(m.rfcMessageId) ?? []) labels.add(l);
    }
    return labels;
  }

  private async storeThreads(): Promise<void> {
    this.report({ phase: 'threading', current: 0, total: this.threadables.length });
    const groups = buildThreads(this.threadables);
    this.groupCount = groups.length;
    console.log(`[imapSync] Threading: ${this.threadables.length} messages → ${groups.length} thread groups`);
    this.report({ phase: 'storing_threads', current: 0, total: groups.length });

    const skipped: MessageSummary[] = [];
    const keptIds = new Set<string>();
    let moved = 0;
    for (let start = 0; start < groups.length; start += FULL_PASS_THREAD_BATCH) {
      const slice = groups.slice(start, start + FULL_PASS_THREAD_BATCH);
      const pendingByThread = await countPendingOpsByResource(this.accountId, slice.map((g) => g.threadId));
      const threads: ThreadRecord[] = [];
      const links: ThreadLabelLink[] = [];
      const moves: ThreadAssignment[] = [];
      for (const group of slice) {
        const members = group.messageIds
          .map((id) => this.summaries.get(id))
          .filter((s): s is MessageSummary => s !== undefined)
          .sort((a, b) => a.date - b.date);
        const pending = pendingByThread.get(group.threadId) ?? 0;
        if (pending > 0) {
          console.log(`[imapSync] Skipping thread ${group.threadId}: has ${pending} pending local ops`);
          skipped.push(...members);
          continue;
        }
        if (members.length === 0) continue;
        keptIds.add(group.threadId);
        const record = this.threadRecord(group.threadId, members);
        const labels = this.labelsOf(members);
        // Made by this pass and last written with these very members: its
        // row and labels are already what they would be written as.
        if (this.madeThreads.get(group.threadId) === writtenForm(record, labels, members)) continue;
        threads.push(record);
        for (const labelId of labels) links.push({ threadId: group.threadId, labelId });
        for (const m of members) {
          if (m.storedThread !== group.threadId) moves.push({ messageId: m.id, threadId: group.threadId });
        }
      }
      moved += moves.length;
      // Four statements for the whole slice: the threads, their old labels
      // out, their new labels in, the messages the guess put elsewhere moved.
      if (threads.length > 0) {
        await withTransaction(async (tx) => {
          await upsertThreads(threads, tx);
          await deleteThreadLabelsOf(this.accountId, threads.map((t) => t.id), tx);
          await insertThreadLabels(this.accountId, links, tx);
          await assignMessagesToThreads(this.accountId, moves, tx);
        });
      }
      for (const { messageId, threadId } of moves) {
        const summary = this.summaries.get(messageId);
        if (summary) summary.storedThread = threadId;
      }
      this.report({
        phase: 'storing_threads',
        current: Math.min(start + FULL_PASS_THREAD_BATCH, groups.length),
        total: groups.length,
      });
    }
    if (moved > 0) console.log(`[imapSync] Moved ${moved} messages to the conversation threading found for them`);
    await this.holdBackSkipped(skipped);

    const threadIds = new Set(groups.map((g) => g.threadId));
    const placeholders = [...this.summaries.keys()].filter((id) => !threadIds.has(id));
    await deleteThreadRows(this.accountId, placeholders);
    if (placeholders.length > 0) {
      console.log(`[imapSync] Cleaned up ${placeholders.length} orphaned placeholder threads`);
    }
    // A guessed conversation the threading did not keep has no message left
    // unless mail of earlier passes is in it too.
    await deleteEmptyThreads(
      this.accountId,
      [...this.guessedThreads].filter((id) => !keptIds.has(id)),
    );
  }

  // The messages of a conversation held back by pending operations that
  // were new to the store leave it again; the folders' states go back below
  // them first, so the pass after the queue has drained fetches them again.
  // Those on placeholders go with their placeholders, the others here.
  private async holdBackSkipped(skipped: readonly MessageSummary[]): Promise<void> {
    const fresh = skipped.filter((m) => !m.wasStored);
    if (fresh.length === 0) return;
    const lowest = new Map<string, number>();
    for (const m of fresh) lowest.set(m.folder, Math.min(lowest.get(m.folder) ?? Infinity, m.uid));
    for (const [folder, uid] of lowest) {
      const state = this.written.get(folder);
      if (!state || state.lastUid < uid) continue;
      await upsertFolderSyncState({
        account_id: this.accountId,
        folder_path: folder,
        uidvalidity: state.uidvalidity,
        last_uid: uid - 1,
        modseq: null,
        last_sync_at: nowSeconds(),
      });
    }
    await deleteMessagesById(
      this.accountId,
      fresh.filter((m) => m.storedThread !== m.id).map((m) => m.id),
    );
  }
}

export async function imapInitialSync(
  accountId: string,
  daysBack: number = DEFAULT_SYNC_DAYS,
  onProgress?: SyncProgressCallback,
): Promise<SyncResult> {
  return new InitialSync(accountId, daysBack, (progress) => onProgress?.(progress)).run();
}
