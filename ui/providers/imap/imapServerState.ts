// The server's state of the messages the store already holds: which of a
// folder's stored UIDs are gone (expunged or moved by another client) and
// what their flags are now, as the delta check reports it. Gone rows leave
// the store, flags follow the server, and every conversation touched is
// recomputed from the messages left in it (an empty one goes).
//
// A conversation with queued local operations is left exactly as the user
// left it; its folder's mod-sequence then stays where it was, so the first
// pass after the queue has drained asks for the same changes again.
import type { FolderSyncStateRow } from '../../store/folderSyncState';
import {
  deleteMessageRows,
  getConversationMembers,
  getHeldMessages,
  setMessageFlags,
  updateConversationSummary,
  type ConversationMemberRow,
  type ConversationSummary,
  type HeldMessageRow,
  type MessageFlags,
} from '../../store/serverState';
import { withTransaction } from '../../store/store';
import { deleteEmptyThreads, deleteThreadLabelsOf, getLabelIdsOfThreads, insertThreadLabels } from '../../store/threads';
import { countPendingOpsByResource } from '../offlineQueue';
import type { DeltaChanges, DeltaCheckRequest, DeltaCheckResult, ImapFolder, UidRun } from './imapCommands';
import { mapFolderToLabel } from './imapFolderMapping';

// Runs ascending and apart, as the native check writes them.
export function inRuns(uid: number, runs: readonly UidRun[]): boolean {
  let lo = 0;
  let hi = runs.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const [first, last] = runs[mid];
    if (uid < first) hi = mid - 1;
    else if (uid > last) lo = mid + 1;
    else return true;
  }
  return false;
}

export interface HeldVerdict {
  gone: HeldMessageRow[];
  flags: (MessageFlags & { threadId: string })[];
}

// What the server's answer means for the stored rows of its window.
export function judgeHeldMessages(rows: readonly HeldMessageRow[], changes: DeltaChanges): HeldVerdict {
  const verdict: HeldVerdict = { gone: [], flags: [] };
  for (const row of rows) {
    const listed = inRuns(row.imap_uid, changes.uids);
    const gone = changes.since_modseq ? inRuns(row.imap_uid, changes.vanished) && !listed : !listed;
    if (gone) {
      verdict.gone.push(row);
      continue;
    }
    if (!listed) continue;
    // A draft is the user's own text: stored read, as the passes store it.
    const isRead = inRuns(row.imap_uid, changes.seen) || inRuns(row.imap_uid, changes.draft);
    const isStarred = inRuns(row.imap_uid, changes.flagged);
    if (isRead !== (row.is_read === 1) || isStarred !== (row.is_starred === 1)) {
      verdict.flags.push({ id: row.id, threadId: row.thread_id, isRead, isStarred });
    }
  }
  return verdict;
}

const FLAG_LABELS = ['UNREAD', 'STARRED'];

// A conversation's row and labels from its messages (oldest first). Folder
// labels and UNREAD/STARRED come from the messages; other labels stay. A
// message the folder list does not explain (a local copy of sent mail, a
// hidden folder) keeps the folder labels the conversation had.
export function summariseConversation(
  id: string,
  members: readonly ConversationMemberRow[],
  oldLabels: readonly string[],
  folderLabels: ReadonlyMap<string, string>,
): { summary: ConversationSummary; labels: Set<string> } {
  const oldest = members[0];
  const newest = members[members.length - 1];
  const derived = new Set([...folderLabels.values(), ...FLAG_LABELS]);
  const unexplained = members.some((m) => m.imap_folder === null || !folderLabels.has(m.imap_folder));
  const labels = new Set(
    oldLabels.filter((l) => (unexplained ? !FLAG_LABELS.includes(l) : !derived.has(l))),
  );
  for (const m of members) {
    const folderLabel = m.imap_folder === null ? undefined : folderLabels.get(m.imap_folder);
    if (folderLabel) labels.add(folderLabel);
    if (m.is_read !== 1) labels.add('UNREAD');
    if (m.is_starred === 1) labels.add('STARRED');
  }
  return {
    summary: {
      id,
      subject: oldest.subject,
      snippet: newest.snippet,
      lastMessageAt: newest.date,
      messageCount: new Set(members.map((m) => m.message_id_header ?? m.id)).size,
      isRead: members.every((m) => m.is_read === 1),
      isStarred: members.some((m) => m.is_starred === 1),
      hasAttachments: members.some((m) => m.has_attachments === 1),
    },
    labels,
  };
}

// The request that also asks for the held UIDs' state.
export function heldRequest(state: FolderSyncStateRow, storedLow: number | undefined): DeltaCheckRequest {
  return {
    folder: state.folder_path,
    last_uid: state.last_uid,
    uidvalidity: state.uidvalidity ?? 0,
    stored_low: storedLow !== undefined && storedLow <= state.last_uid ? storedLow : 0,
    modseq: state.modseq ?? 0,
  };
}

export interface HeldCheck {
  state: FolderSyncStateRow;
  request: DeltaCheckRequest;
  result: DeltaCheckResult;
}

export interface ServerChangesOutcome {
  // Per folder fully brought in line, the mod-sequence to record.
  modseqs: Map<string, number>;
  gone: number;
  flagged: number;
}

export async function applyServerChanges(
  accountId: string,
  folders: readonly ImapFolder[],
  checks: readonly HeldCheck[],
): Promise<ServerChangesOutcome> {
  const outcome: ServerChangesOutcome = { modseqs: new Map(), gone: 0, flagged: 0 };
  const verdicts: { path: string; modseq: number; verdict: HeldVerdict }[] = [];
  for (const { state, request, result } of checks) {
    const changes = result.changes;
    if (!changes || result.uidvalidity_changed || !request.stored_low) continue;
    const modseq = result.highest_modseq ?? 0;
    if (changes.since_modseq && changes.uids.length === 0 && changes.vanished.length === 0) {
      if (modseq > 0) outcome.modseqs.set(state.folder_path, modseq);
      continue;
    }
    const rows = await getHeldMessages(accountId, state.folder_path, request.stored_low, request.last_uid);
    verdicts.push({ path: state.folder_path, modseq, verdict: judgeHeldMessages(rows, changes) });
  }

  const touched = new Set<string>();
  for (const { verdict } of verdicts) {
    for (const row of verdict.gone) touched.add(row.thread_id);
    for (const f of verdict.flags) touched.add(f.threadId);
  }
  const pending = await countPendingOpsByResource(accountId, [...touched]);
  const held = (threadId: string) => (pending.get(threadId) ?? 0) > 0;
  for (const threadId of pending.keys()) {
    console.log(`[imapSync] Leaving thread ${threadId} as it is: has ${pending.get(threadId)} pending local ops`);
  }
  const goneIds: string[] = [];
  const flags: MessageFlags[] = [];
  for (const { path, modseq, verdict } of verdicts) {
    const gone = verdict.gone.filter((r) => !held(r.thread_id));
    const flagged = verdict.flags.filter((f) => !held(f.threadId));
    goneIds.push(...gone.map((r) => r.id));
    flags.push(...flagged);
    const complete = gone.length === verdict.gone.length && flagged.length === verdict.flags.length;
    if (complete && modseq > 0) outcome.modseqs.set(path, modseq);
  }
  const recompute = [...touched].filter((id) => !held(id));
  if (goneIds.length === 0 && flags.length === 0) return outcome;

  const folderLabels = new Map(folders.map((f) => [f.raw_path, mapFolderToLabel(f).labelId]));
  await withTransaction(async (tx) => {
    await deleteMessageRows(accountId, goneIds, tx);
    await setMessageFlags(accountId, flags, tx);
    const members = await getConversationMembers(accountId, recompute, tx);
    const byThread = new Map<string, ConversationMemberRow[]>();
    for (const m of members) {
      const list = byThread.get(m.thread_id);
      if (list) list.push(m);
      else byThread.set(m.thread_id, [m]);
    }
    const oldLabels = await getLabelIdsOfThreads(accountId, [...byThread.keys()], tx);
    const links: { threadId: string; labelId: string }[] = [];
    for (const [threadId, list] of byThread) {
      const { summary, labels } = summariseConversation(threadId, list, oldLabels.get(threadId) ?? [], folderLabels);
      await updateConversationSummary(accountId, summary, tx);
      for (const labelId of labels) links.push({ threadId, labelId });
    }
    await deleteThreadLabelsOf(accountId, [...byThread.keys()], tx);
    await insertThreadLabels(accountId, links, tx);
    await deleteEmptyThreads(
      accountId,
      recompute.filter((id) => !byThread.has(id)),
      tx,
    );
  });
  outcome.gone = goneIds.length;
  outcome.flagged = flags.length;
  console.log(
    `[imapSync] Server changes applied: ${goneIds.length} messages gone, ${flags.length} with new flags, ${recompute.length} conversations recomputed`,
  );
  return outcome;
}
