// The incremental synchronisation of an IMAP account that has had its full
// pass: folders new since then are read like the full pass reads them, the
// known ones are asked in one call for UIDs above their stored state, and
// only those messages are fetched, threaded and stored.
//
// New mail joins the stored conversation it names (by Message-ID,
// In-Reply-To or References), and a stored conversation keeps what it had:
// its subject and labels, its read state unless a new message is unread.
// Folder states move on only after the messages are stored, and never past a
// message held back because its conversation has pending local operations.
//
// The same check reports what became of the stored messages (expunged,
// moved, flags changed elsewhere); after the new mail is stored, the store
// follows it (imapServerState).
import { updateAccountSyncState } from '../../store/accounts';
import { getFolderSyncStates, upsertFolderSyncState, type FolderSyncStateRow } from '../../store/folderSyncState';
import { getThreadIdsByMessageIds } from '../../store/messages';
import { getStoredUidLows } from '../../store/serverState';
import { withTransaction } from '../../store/store';
import { countThreadMessages, getThreadById, getThreadLabelIds, setThreadLabels, upsertThread } from '../../store/threads';
import type { SqlHandle } from '../../store/types';
import { nowMs, nowSeconds, waitMs } from '../clock';
import type { ParsedMessage, SyncResult } from '../mailTypes';
import { countPendingOpsByResource } from '../offlineQueue';
import {
  imapDeltaCheck,
  imapFetchNewUids,
  imapGetFolderStatus,
  imapSearchFolder,
  type DeltaCheckResult,
  type ImapConfig,
  type ImapFolder,
  type ImapMessage,
} from './imapCommands';
import { mapFolderToLabel } from './imapFolderMapping';
import { emptyOutcome, errorMessage, fetchSlice, isNetworkError, settledPrefix } from './imapSliceFetch';
import {
  addLabels,
  DEFAULT_SYNC_DAYS,
  DELTA_FETCH_BATCH,
  FAILURE_PAUSE_MS,
  FAILURES_BEFORE_PAUSE,
  FAILURES_BEFORE_STOP,
  imapSinceDate,
  listSyncFolders,
  syncConnection,
  THREAD_STORE_BATCH,
  toParsedImapMessage,
} from './imapSync';
import { applyServerChanges, heldRequest, type HeldCheck } from './imapServerState';
import { resetFolder, storeMessage } from './imapSyncStore';
import { buildThreads, parseMessageIdList, type ThreadableMessage, type ThreadGroup } from './imapThreading';

export interface FetchedUids {
  messages: ImapMessage[];
  // The highest UID among the messages, 0 when none.
  lastUid: number;
  // From the last answer's folder status; null when no fetch answered.
  uidvalidity: number | null;
  // UIDs done with: fetched, gone from the server, or skipped as unreadable.
  settled: Set<number>;
  // A network failure that stopped the fetch part-way, if any.
  failure: unknown;
}

// Slices of DELTA_FETCH_BATCH, one after another. A network failure ends the
// fetch (the server is out of reach; the rest waits for the next pass):
// with nothing fetched the call rejects with it, else it resolves with what
// was fetched and the failure beside it.
export async function fetchUidsInBatches(
  config: ImapConfig,
  folder: string,
  uids: readonly number[],
  shownAs: string = folder,
): Promise<FetchedUids> {
  const all = emptyOutcome();
  for (let start = 0; start < uids.length; start += DELTA_FETCH_BATCH) {
    const outcome = await fetchSlice(config, folder, uids.slice(start, start + DELTA_FETCH_BATCH), start, shownAs);
    all.messages.push(...outcome.messages);
    for (const uid of outcome.settled) all.settled.add(uid);
    if (outcome.uidvalidity !== null) all.uidvalidity = outcome.uidvalidity;
    if (outcome.failure !== null) {
      all.failure = outcome.failure;
      break;
    }
  }
  if (all.failure !== null && all.settled.size === 0) throw all.failure;
  return {
    messages: all.messages,
    lastUid: all.messages.reduce((high, m) => Math.max(high, m.uid), 0),
    uidvalidity: all.uidvalidity,
    settled: all.settled,
    failure: all.failure,
  };
}

// What one folder of the pass asked for, and where its state stood.
interface FolderPlan {
  folder: ImapFolder;
  uids: number[];
  settled: Set<number>;
  // The state's last UID before the pass (0 for a folder read as new).
  base: number;
  uidvalidity: number;
}

interface StoredThreadRef {
  threadId: string;
  date: number;
}

// The stored conversation each group names, if any: the thread of the oldest
// stored message whose Message-ID is one of the group's own, In-Reply-To or
// References ids.
async function storedThreadsOf(
  accountId: string,
  groups: readonly ThreadGroup[],
  imapById: ReadonlyMap<string, ImapMessage>,
): Promise<Map<ThreadGroup, string>> {
  const namedBy = new Map<ThreadGroup, string[]>();
  const everyId = new Set<string>();
  for (const group of groups) {
    const ids: string[] = [];
    for (const messageId of group.messageIds) {
      const imap = imapById.get(messageId);
      if (!imap) continue;
      if (imap.message_id) ids.push(imap.message_id);
      ids.push(...parseMessageIdList(imap.in_reply_to), ...parseMessageIdList(imap.references));
    }
    namedBy.set(group, ids);
    for (const id of ids) everyId.add(id);
  }
  const oldest = new Map<string, StoredThreadRef>();
  for (const row of await getThreadIdsByMessageIds(accountId, [...everyId])) {
    const known = oldest.get(row.message_id_header);
    if (!known || row.date < known.date) oldest.set(row.message_id_header, { threadId: row.thread_id, date: row.date });
  }
  const found = new Map<ThreadGroup, string>();
  for (const [group, ids] of namedBy) {
    let best: StoredThreadRef | null = null;
    for (const id of ids) {
      const ref = oldest.get(id);
      if (ref && (!best || ref.date < best.date)) best = ref;
    }
    if (best) found.set(group, best.threadId);
  }
  return found;
}

async function storeConversation(
  accountId: string,
  threadId: string,
  members: ParsedMessage[],
  imapById: ReadonlyMap<string, ImapMessage>,
  labelsByMessageId: ReadonlyMap<string, ReadonlySet<string>>,
  tx: SqlHandle,
): Promise<void> {
  const existing = await getThreadById(accountId, threadId, tx);
  const oldest = members[0];
  const newest = members[members.length - 1];
  const keepsNewest = existing !== null && (existing.last_message_at ?? 0) > newest.date;
  const labels = new Set(existing ? await getThreadLabelIds(accountId, threadId, tx) : []);
  for (const m of members) {
    for (const l of m.labelIds) labels.add(l);
    const messageId = imapById.get(m.id)?.message_id;
    if (messageId) for (const l of labelsByMessageId.get(messageId) ?? []) labels.add(l);
  }
  const thread = {
    id: threadId,
    accountId,
    subject: existing ? existing.subject : oldest.subject,
    snippet: keepsNewest ? existing.snippet : newest.snippet,
    lastMessageAt: keepsNewest ? existing.last_message_at : newest.date,
    messageCount: existing?.message_count ?? members.length,
    isRead: (existing ? existing.is_read === 1 : true) && members.every((m) => m.isRead),
    isStarred: existing?.is_starred === 1 || members.some((m) => m.isStarred),
    isImportant: existing?.is_important === 1,
    hasAttachments: existing?.has_attachments === 1 || members.some((m) => m.hasAttachments),
  };
  // The row first: the messages refer to it.
  await upsertThread(thread, tx);
  await setThreadLabels(accountId, threadId, [...labels], tx);
  for (const m of members) await storeMessage(accountId, m, imapById.get(m.id)!, tx);
  const count = await countThreadMessages(accountId, threadId, tx);
  if (count !== thread.messageCount) await upsertThread({ ...thread, messageCount: count }, tx);
}

// Writes the run's conversations and returns the messages stored, in the
// order written. A message already stored keeps its conversation.
export async function storeImapThreads(
  accountId: string,
  groups: readonly ThreadGroup[],
  parsedById: ReadonlyMap<string, ParsedMessage>,
  imapById: ReadonlyMap<string, ImapMessage>,
  labelsByMessageId: ReadonlyMap<string, ReadonlySet<string>>,
): Promise<ParsedMessage[]> {
  // Groups that name one stored conversation become one.
  const stored = await storedThreadsOf(accountId, groups, imapById);
  const byThread = new Map<string, string[]>();
  for (const group of groups) {
    const threadId = stored.get(group) ?? group.threadId;
    byThread.set(threadId, [...(byThread.get(threadId) ?? []), ...group.messageIds]);
  }

  const writable: [string, string[]][] = [];
  const pendingByThread = await countPendingOpsByResource(accountId, [...byThread.keys()]);
  for (const [threadId, messageIds] of byThread) {
    const pending = pendingByThread.get(threadId) ?? 0;
    if (pending > 0) {
      console.log(`[imapSync] Skipping thread ${threadId}: has ${pending} pending local ops`);
      continue;
    }
    writable.push([threadId, messageIds]);
  }

  const written: ParsedMessage[] = [];
  for (let start = 0; start < writable.length; start += THREAD_STORE_BATCH) {
    const slice = writable.slice(start, start + THREAD_STORE_BATCH);
    const sliceWritten: ParsedMessage[] = [];
    await withTransaction(async (tx) => {
      for (const [threadId, messageIds] of slice) {
        const members = messageIds
          .map((id) => parsedById.get(id))
          .filter((m): m is ParsedMessage => m !== undefined && imapById.has(m.id))
          .map((m) => ({ ...m, threadId }))
          .sort((a, b) => a.date - b.date);
        if (members.length === 0) continue;
        await storeConversation(accountId, threadId, members, imapById, labelsByMessageId, tx);
        sliceWritten.push(...members);
      }
    });
    written.push(...sliceWritten);
  }
  return written;
}

class DeltaSync {
  private readonly parsedById = new Map<string, ParsedMessage>();
  private readonly imapById = new Map<string, ImapMessage>();
  private readonly threadables: ThreadableMessage[] = [];
  private readonly plans: FolderPlan[] = [];
  private readonly failures: string[] = [];
  private readonly held: HeldCheck[] = [];
  private fetched = 0;

  constructor(
    private readonly accountId: string,
    private readonly daysBack: number,
  ) {}

  async run(): Promise<SyncResult> {
    const config = await syncConnection(this.accountId);
    const states = new Map((await getFolderSyncStates(this.accountId)).map((s) => [s.folder_path, s]));
    const folders = await listSyncFolders(this.accountId, config);
    const newFolders = folders.filter((f) => !states.has(f.raw_path));
    const knownFolders = folders.filter((f) => states.has(f.raw_path));

    await this.readNewFolders(config, newFolders);
    if (knownFolders.length > 0) await this.readKnownFolders(config, knownFolders, states);

    if (this.fetched === 0) {
      // New copies of moved messages are stored first, so that they keep
      // the conversation their old copies leave.
      const { modseqs } = await applyServerChanges(this.accountId, folders, this.held);
      if (this.failures.length > 0) throw new Error(`All folders failed to sync: ${this.failures[0]}`);
      // Unreadable messages skipped still move their folders on.
      await this.writeStates(new Set(), states, modseqs);
      return { messages: [] };
    }

    const labelsByMessageId = new Map<string, Set<string>>();
    for (const t of this.threadables) addLabels(labelsByMessageId, t.messageId, this.parsedById.get(t.id)!.labelIds);
    const groups = buildThreads(this.threadables);
    const stored = await storeImapThreads(this.accountId, groups, this.parsedById, this.imapById, labelsByMessageId);
    const { modseqs } = await applyServerChanges(this.accountId, folders, this.held);
    await this.writeStates(new Set(stored.map((m) => m.id)), states, modseqs);
    await updateAccountSyncState(this.accountId, `imap-synced-${nowMs()}`);
    return { messages: stored };
  }

  private async readNewFolders(config: ImapConfig, folders: readonly ImapFolder[]): Promise<void> {
    let consecutive = 0;
    for (const folder of folders) {
      // A folder that cannot hold mail (a \Noselect parent) lists as empty.
      if (folder.exists === 0) continue;
      if (consecutive >= FAILURES_BEFORE_STOP) {
        console.warn(
          `[imapSync] Delta sync circuit breaker: ${consecutive} consecutive failures, skipping remaining new folders`,
        );
        break;
      }
      if (consecutive >= FAILURES_BEFORE_PAUSE) await waitMs(FAILURE_PAUSE_MS);
      try {
        const search = await imapSearchFolder(config, folder.raw_path, imapSinceDate(this.daysBack));
        consecutive = 0;
        if (search.uids.length === 0) continue;
        await this.fetchInto(config, folder, search.uids, 0, search.folder_status.uidvalidity);
      } catch (error) {
        console.error(`Delta sync failed for new folder ${folder.path}:`, error);
        this.failures.push(`${folder.path}: ${errorMessage(error)}`);
        if (isNetworkError(error)) consecutive += 1;
      }
    }
  }

  private async checkKnownFolders(
    config: ImapConfig,
    folders: readonly ImapFolder[],
    states: ReadonlyMap<string, FolderSyncStateRow>,
  ): Promise<Map<string, DeltaCheckResult>> {
    const results = new Map<string, DeltaCheckResult>();
    const lows = await getStoredUidLows(this.accountId);
    const requests = folders.map((f) => heldRequest(states.get(f.raw_path)!, lows.get(f.raw_path)));
    try {
      const answers = await imapDeltaCheck(config, requests);
      for (const answer of answers) {
        const request = requests.find((r) => r.folder === answer.folder)!;
        this.held.push({ state: states.get(answer.folder)!, request, result: answer });
      }
      for (const answer of answers) results.set(answer.folder, answer);
      console.log(`[imapSync] Batch delta check: ${results.size}/${folders.length} folders checked`);
      return results;
    } catch (error) {
      console.warn('[imapSync] Batch delta check failed, falling back to per-folder:', error);
    }
    for (const folder of folders) {
      const state = states.get(folder.raw_path)!;
      try {
        const status = await imapGetFolderStatus(config, folder.raw_path);
        if (state.uidvalidity !== null && state.uidvalidity !== status.uidvalidity) {
          results.set(folder.raw_path, {
            folder: folder.raw_path,
            uidvalidity: status.uidvalidity,
            new_uids: [],
            uidvalidity_changed: true,
          });
          continue;
        }
        const uids = await imapFetchNewUids(config, folder.raw_path, state.last_uid);
        results.set(folder.raw_path, {
          folder: folder.raw_path,
          uidvalidity: status.uidvalidity,
          new_uids: uids.filter((uid) => uid > state.last_uid),
          uidvalidity_changed: false,
        });
      } catch (error) {
        console.error(`[imapSync] Per-folder check failed for ${folder.path}:`, error);
      }
    }
    return results;
  }

  private async readKnownFolders(
    config: ImapConfig,
    folders: readonly ImapFolder[],
    states: ReadonlyMap<string, FolderSyncStateRow>,
  ): Promise<void> {
    const results = await this.checkKnownFolders(config, folders, states);
    for (const folder of folders) {
      const result = results.get(folder.raw_path);
      if (!result) continue;
      const state = states.get(folder.raw_path)!;
      try {
        if (result.uidvalidity_changed) {
          console.warn(
            `UIDVALIDITY changed for folder ${folder.path} (was ${state.uidvalidity}, now ${result.uidvalidity}). Doing full resync of this folder.`,
          );
          await resetFolder(this.accountId, folder.raw_path);
          const search = await imapSearchFolder(config, folder.raw_path, imapSinceDate(this.daysBack));
          if (search.uids.length === 0) continue;
          await this.fetchInto(config, folder, search.uids, 0, search.folder_status.uidvalidity);
        } else if (result.new_uids.length > 0) {
          await this.fetchInto(config, folder, result.new_uids, state.last_uid, result.uidvalidity);
        }
      } catch (error) {
        console.error(`Delta sync failed for folder ${folder.path}:`, error);
        // A folder that holds no mail (a \Noselect parent) failing is no
        // failure of the pass.
        if (folder.exists !== 0) this.failures.push(`${folder.path}: ${errorMessage(error)}`);
      }
    }
  }

  private async fetchInto(
    config: ImapConfig,
    folder: ImapFolder,
    found: readonly number[],
    base: number,
    uidvalidity: number,
  ): Promise<void> {
    const uids = [...found].sort((a, b) => a - b);
    const label = mapFolderToLabel(folder);
    const got = await fetchUidsInBatches(config, folder.raw_path, uids, folder.path);
    for (const message of got.messages) {
      const { parsed, threadable } = toParsedImapMessage(message, this.accountId, label.labelId, config.host);
      this.parsedById.set(parsed.id, parsed);
      this.imapById.set(parsed.id, message);
      this.threadables.push(threadable);
    }
    this.fetched += got.messages.length;
    this.plans.push({ folder, uids, settled: got.settled, base, uidvalidity: got.uidvalidity ?? uidvalidity });
    if (got.failure !== null) {
      console.error(`Delta sync failed for folder ${folder.path}:`, got.failure);
      this.failures.push(`${folder.path}: ${errorMessage(got.failure)}`);
    }
  }

  // A fetched message that was not stored (its conversation has pending
  // operations) holds its folder's state below it. A folder whose stored
  // messages are in line with the server records its mod-sequence.
  private async writeStates(
    storedIds: ReadonlySet<string>,
    states: ReadonlyMap<string, FolderSyncStateRow>,
    modseqs: ReadonlyMap<string, number>,
  ): Promise<void> {
    const written = new Set<string>();
    const unstored = new Set<string>();
    for (const id of this.parsedById.keys()) if (!storedIds.has(id)) unstored.add(id);
    for (const plan of this.plans) {
      const settled = new Set(plan.settled);
      for (const id of unstored) {
        const imap = this.imapById.get(id)!;
        if (imap.folder === plan.folder.raw_path) settled.delete(imap.uid);
      }
      const reached = settledPrefix(plan.uids, settled, plan.base);
      if (reached <= plan.base) continue;
      const before = states.get(plan.folder.raw_path);
      await upsertFolderSyncState({
        account_id: this.accountId,
        folder_path: plan.folder.raw_path,
        uidvalidity: plan.uidvalidity,
        last_uid: reached,
        // A renumbered folder is read afresh: its old mod-sequence means nothing.
        modseq: plan.base === 0 ? null : (modseqs.get(plan.folder.raw_path) ?? before?.modseq ?? null),
        last_sync_at: nowSeconds(),
      });
      written.add(plan.folder.raw_path);
    }
    for (const [path, modseq] of modseqs) {
      const state = states.get(path);
      if (!state || written.has(path) || state.modseq === modseq) continue;
      await upsertFolderSyncState({ ...state, modseq, last_sync_at: nowSeconds() });
    }
  }
}

export async function imapDeltaSync(accountId: string, daysBack: number = DEFAULT_SYNC_DAYS): Promise<SyncResult> {
  return new DeltaSync(accountId, daysBack).run();
}
