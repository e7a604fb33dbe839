// Copies a hosted-mail account into the local store. The full pass lists the
// threads of the period and fetches them ten at a time; the delta reads the
// service's change history from the stored id and fetches only the threads
// it names. Neither loses a thread: one that could not be stored (a failed
// fetch, a bad body, pending local changes) is kept with the account and
// fetched again by every later delta until it is stored, while the history
// id moves on. The full pass starts from the mailbox's history id read
// before the listing, so mail that arrives while it lists reaches the next
// delta, and an empty mailbox still gets a real starting point.
import { getAccount, updateAccountSyncState } from '../../store/accounts';
import { deleteMessagesByIds, getRetryThreadIds, getThreadMessageIds, setRetryThreadIds } from '../../store/hostedSyncState';
import { upsertLabel } from '../../store/labels';
import { upsertAttachment, upsertMessage } from '../../store/messages';
import { getSetting } from '../../store/settings';
import { deleteThreadRow, getMutedThreadIds, setThreadLabels, upsertThread } from '../../store/threads';
import { nowMs } from '../clock';
import { errorText } from '../errorClasses';
import { attachmentRecords } from '../imap/imapSyncStore';
import type { ParsedMessage } from '../mailTypes';
import { countPendingOpsByResource, getPendingOpsForResource } from '../offlineQueue';
import type { GmailClient, GmailThread, HistoryMessageRef } from './gmailClient';
import { parseGmailMessage } from './gmailMessageParser';
import { newMailHooks } from './newMailHooks';
import { organisationHooks } from './organisationHooks';

export const THREAD_FETCH_CONCURRENCY = 10;
export const THREADS_PER_PAGE = 100;
export const DEFAULT_DAYS_BACK = 365;
export const HISTORY_EXPIRED = 'HISTORY_EXPIRED';

// What the passes use of the account's hosted-mail client.
export type HostedSyncClient = Pick<
  GmailClient,
  'getProfile' | 'listLabels' | 'listThreads' | 'getThread' | 'getHistory' | 'modifyThread'
>;

export interface HostedSyncProgress {
  phase: 'labels' | 'threads' | 'messages' | 'done';
  current: number;
  total: number;
}

export type HostedProgressCallback = (progress: HostedSyncProgress) => void;

// At most `limit` tasks in flight; each worker takes the next task as soon as
// its last one ends. Results in task order; the first failure fails the call.
export async function runWithConcurrency<T>(tasks: readonly (() => Promise<T>)[], limit: number): Promise<T[]> {
  const results: T[] = new Array<T>(tasks.length);
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) {
      const index = next++;
      results[index] = await tasks[index]();
    }
  };
  await Promise.all(Array.from({ length: Math.min(Math.max(1, limit), tasks.length) }, worker));
  return results;
}

// The service's history ids may exceed 2^53: compared as integers of any size.
function greaterHistoryId(a: string | null, b: string | undefined): string | null {
  if (b === undefined || !/^\d+$/.test(b)) return a;
  if (a === null) return b;
  return BigInt(b) > BigInt(a) ? b : a;
}

// "after:" with the local calendar date `daysBack` days before today,
// without leading zeros.
export function periodQuery(daysBack: number, now = new Date(nowMs())): string {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysBack);
  return `after:${start.getFullYear()}/${start.getMonth() + 1}/${start.getDate()}`;
}

const commaList = (value: string | null) =>
  (value ?? '')
    .split(',')
    .map((v) => v.trim())
    .filter((v) => v !== '');

export async function getAutoArchiveCategories(): Promise<Set<string>> {
  return new Set(commaList(await getSetting('auto_archive_categories')));
}

export async function syncGmailLabels(client: HostedSyncClient, accountId: string): Promise<void> {
  const reply = await client.listLabels();
  await Promise.all(
    (reply.labels ?? []).map((label) =>
      upsertLabel({
        id: label.id,
        accountId,
        name: label.name,
        type: label.type ?? 'user',
        colorBg: label.color?.backgroundColor ?? null,
        colorFg: label.color?.textColor ?? null,
      }),
    ),
  );
}

function unionLabels(messages: readonly ParsedMessage[]): string[] {
  const labels: string[] = [];
  for (const m of messages) for (const l of m.labelIds) if (!labels.includes(l)) labels.push(l);
  return labels;
}

async function categorise(
  thread: GmailThread,
  accountId: string,
  messages: readonly ParsedMessage[],
  labels: string[],
  client: HostedSyncClient | undefined,
  autoArchive: ReadonlySet<string> | undefined,
): Promise<void> {
  const org = organisationHooks();
  const existing = await org.getThreadCategoryWithManual(accountId, thread.id);
  if (existing?.isManual) return;
  const last = messages[messages.length - 1];
  const category = await org.categorizeByRules(labels, last.fromAddress, last.listUnsubscribe);
  await org.setThreadCategory(accountId, thread.id, category, false);
  if (client && autoArchive?.has(category) && category !== 'Primary') {
    try {
      await client.modifyThread(thread.id, undefined, ['INBOX']);
      await setThreadLabels(accountId, thread.id, labels.filter((l) => l !== 'INBOX'));
    } catch (error) {
      console.error(`Failed to auto-archive thread ${thread.id}:`, error);
    }
  }
  if (category !== 'Primary') {
    try {
      const rule = await org.getBundleRule(accountId, category);
      if (rule?.delivery_enabled && rule.delivery_schedule) {
        const heldUntil = org.getNextDeliveryTime(JSON.parse(rule.delivery_schedule));
        await org.holdThread(accountId, thread.id, category, heldUntil);
      }
    } catch (error) {
      console.error(`Failed to check bundle rule for thread ${thread.id}:`, error);
    }
  }
}

// Stores one thread: its row, its labels, its category, its messages and
// their attachments. Messages of the thread that the fetch no longer holds
// (deleted on the server) leave the store.
export async function storeGmailThread(
  thread: GmailThread,
  accountId: string,
  messages: readonly ParsedMessage[],
  client?: HostedSyncClient,
  autoArchive?: ReadonlySet<string>,
): Promise<void> {
  const first = messages[0];
  const last = messages[messages.length - 1];
  const labels = unionLabels(messages);
  await upsertThread({
    id: thread.id,
    accountId,
    subject: first.subject,
    snippet: last.snippet,
    lastMessageAt: last.date,
    messageCount: messages.length,
    isRead: messages.every((m) => m.isRead),
    isStarred: messages.some((m) => m.isStarred),
    isImportant: labels.includes('IMPORTANT'),
    hasAttachments: messages.some((m) => m.hasAttachments),
  });
  await setThreadLabels(accountId, thread.id, labels);
  if (labels.includes('INBOX')) await categorise(thread, accountId, messages, labels, client, autoArchive);
  await Promise.all(
    messages.map(async (m) => {
      await upsertMessage({ ...m, accountId, threadId: thread.id });
      await Promise.all(attachmentRecords(accountId, m).map((a) => upsertAttachment(a)));
    }),
  );
  const kept = new Set(messages.map((m) => m.id));
  const gone = (await getThreadMessageIds(accountId, thread.id)).filter((id) => !kept.has(id));
  if (gone.length > 0) await deleteMessagesByIds(accountId, gone);
}

const isNotFound = (error: unknown) => /Gmail API error: 404\b/.test(errorText(error));

// The retry list is written before the history id: a run cut short between
// the two fetches the same threads again, never fewer.
async function finishRun(accountId: string, unstored: ReadonlySet<string>, historyId: string): Promise<void> {
  await setRetryThreadIds(accountId, [...unstored]);
  await updateAccountSyncState(accountId, historyId);
}

export async function gmailInitialSync(
  client: HostedSyncClient,
  accountId: string,
  daysBack = DEFAULT_DAYS_BACK,
  onProgress?: HostedProgressCallback,
): Promise<void> {
  const report = (phase: HostedSyncProgress['phase'], current: number, total: number) => onProgress?.({ phase, current, total });
  report('labels', 0, 1);
  await syncGmailLabels(client, accountId);
  report('labels', 1, 1);

  const profile = await client.getProfile();
  const query = periodQuery(daysBack);
  const ids: string[] = [];
  report('threads', 0, 0);
  let pageToken: string | undefined;
  do {
    const page = await client.listThreads({ maxResults: THREADS_PER_PAGE, pageToken, q: query });
    for (const t of page.threads ?? []) if (!ids.includes(t.id)) ids.push(t.id);
    pageToken = page.nextPageToken || undefined;
    report('threads', ids.length, pageToken ? ids.length + THREADS_PER_PAGE : ids.length);
  } while (pageToken);

  // Threads an earlier delta could not store and that fell out of the period
  // are no longer wanted; those inside it are fetched below.
  const autoArchive = await getAutoArchiveCategories();
  const unstored = new Set<string>();
  // Also the pass after an expired history: a thread with local changes
  // still queued keeps them; it waits with the unstored ones for the first
  // delta after the replay.
  const pending = await countPendingOpsByResource(accountId, ids);
  let greatest: string | null = null;
  await runWithConcurrency(
    ids.map((id, index) => async () => {
      report('messages', index + 1, ids.length);
      const queued = pending.get(id) ?? 0;
      if (queued > 0) {
        console.log(`[initialSync] Skipping thread ${id}: has ${queued} pending local ops`);
        unstored.add(id);
        return;
      }
      try {
        const thread = await client.getThread(id, 'full');
        greatest = greaterHistoryId(greatest, thread.historyId);
        const raw = thread.messages ?? [];
        if (raw.length === 0) return;
        await storeGmailThread(thread, accountId, raw.map(parseGmailMessage), client, autoArchive);
      } catch (error) {
        unstored.add(id);
        console.error(`Failed to sync thread ${id}:`, error);
      }
    }),
    THREAD_FETCH_CONCURRENCY,
  );
  const start = greaterHistoryId(null, profile.historyId) ?? greatest;
  if (start === null) throw new Error('The mail service gave no history id to synchronise from');
  await finishRun(accountId, unstored, start);
  report('done', ids.length, ids.length);
}

interface HistoryChanges {
  threadIds: string[];
  newUnreadInbox: Set<string>;
  lastHistoryId: string;
}

async function readHistory(client: HostedSyncClient, startHistoryId: string): Promise<HistoryChanges> {
  const threadIds: string[] = [];
  const seen = new Set<string>();
  const newUnreadInbox = new Set<string>();
  let lastHistoryId = startHistoryId;
  const note = (ref: HistoryMessageRef) => {
    const threadId = ref.message?.threadId;
    if (threadId && !seen.has(threadId)) {
      seen.add(threadId);
      threadIds.push(threadId);
    }
  };
  let pageToken: string | undefined;
  do {
    const page = await client.getHistory(startHistoryId, undefined, pageToken);
    for (const record of page.history ?? []) {
      for (const added of record.messagesAdded ?? []) {
        note(added);
        const labels = added.message?.labelIds ?? [];
        if (added.message?.id && labels.includes('INBOX') && labels.includes('UNREAD')) newUnreadInbox.add(added.message.id);
      }
      for (const ref of record.messagesDeleted ?? []) note(ref);
      for (const ref of record.labelsAdded ?? []) note(ref);
      for (const ref of record.labelsRemoved ?? []) note(ref);
    }
    if (page.historyId) lastHistoryId = page.historyId;
    pageToken = page.nextPageToken || undefined;
  } while (pageToken);
  return { threadIds, newUnreadInbox, lastHistoryId };
}

interface DeltaContext {
  client: HostedSyncClient;
  accountId: string;
  autoArchive: Set<string>;
  muted: Set<string>;
  smart: boolean;
  notifyCategories: Set<string>;
  vips: Set<string>;
  newUnreadInbox: Set<string>;
  unstored: Set<string>;
}

async function resyncThread(ctx: DeltaContext, id: string): Promise<void> {
  const { client, accountId } = ctx;
  const pending = await getPendingOpsForResource(accountId, id);
  if (pending.length > 0) {
    console.log(`[deltaSync] Skipping thread ${id}: has ${pending.length} pending local ops`);
    ctx.unstored.add(id);
    return;
  }
  let thread: GmailThread;
  try {
    thread = await client.getThread(id, 'full');
  } catch (error) {
    if (!isNotFound(error)) throw error;
    // Gone on the server. A local change still waiting to be sent keeps it
    // until the queue has had its say.
    if ((await getPendingOpsForResource(accountId, id)).length > 0) {
      ctx.unstored.add(id);
      return;
    }
    await deleteThreadRow(accountId, id);
    return;
  }
  const raw = thread.messages ?? [];
  if (raw.length === 0) return;
  const messages = raw.map(parseGmailMessage);
  await storeGmailThread(thread, accountId, messages, client, ctx.autoArchive);

  const muted = ctx.muted.has(id);
  if (muted && messages.some((m) => m.labelIds.includes('INBOX'))) {
    try {
      await client.modifyThread(id, undefined, ['INBOX']);
      await setThreadLabels(accountId, id, unionLabels(messages).filter((l) => l !== 'INBOX'));
    } catch (error) {
      console.error(`Failed to auto-archive muted thread ${id}:`, error);
    }
  }

  const fresh = messages.filter((m) => ctx.newUnreadInbox.has(m.id));
  if (fresh.length === 0) return;
  if (!muted) {
    const notify = newMailHooks();
    for (const m of fresh) {
      const category = await organisationHooks().getThreadCategory(accountId, id);
      if (notify.shouldNotify(ctx.smart, ctx.notifyCategories, ctx.vips, category, m.fromAddress)) {
        notify.notifyNewMail(m.fromName || m.fromAddress || 'Unknown', m.subject ?? '', id, accountId, m.fromAddress);
      }
    }
  }
  try {
    await organisationHooks().applyFilterRules(accountId, fresh);
  } catch (error) {
    console.error(`Failed to apply filters to thread ${id}:`, error);
  }
  void organisationHooks()
    .applySmartLabelsToMessages(accountId, fresh)
    .catch((error: unknown) => console.error('Smart label error:', error));
}

export async function gmailDeltaSync(client: HostedSyncClient, accountId: string, startHistoryId: string): Promise<void> {
  try {
    const changes = await readHistory(client, startHistoryId);
    const retry = await getRetryThreadIds(accountId);
    const threadIds = [...changes.threadIds, ...retry.filter((id) => !changes.threadIds.includes(id))];
    if (threadIds.length === 0) {
      await updateAccountSyncState(accountId, changes.lastHistoryId);
      return;
    }
    const smart = (await getSetting('smart_notifications')) !== 'false';
    const notifyValue = await getSetting('notify_categories');
    const ctx: DeltaContext = {
      client,
      accountId,
      autoArchive: await getAutoArchiveCategories(),
      muted: await getMutedThreadIds(accountId),
      smart,
      notifyCategories: new Set(notifyValue === null ? ['Primary'] : commaList(notifyValue)),
      vips: smart ? await newMailHooks().getVipSenders(accountId) : new Set(),
      newUnreadInbox: changes.newUnreadInbox,
      unstored: new Set(),
    };
    await runWithConcurrency(
      threadIds.map((id) => async () => {
        try {
          await resyncThread(ctx, id);
        } catch (error) {
          ctx.unstored.add(id);
          console.error(`Failed to re-sync thread ${id}:`, error);
        }
      }),
      THREAD_FETCH_CONCURRENCY,
    );
    await finishRun(accountId, ctx.unstored, changes.lastHistoryId);
    void organisationHooks()
      .categorizeNewThreads(accountId)
      .catch((error: unknown) => console.error('Categorization error:', error));
  } catch (error) {
    const text = errorText(error);
    if (text.includes('404') || text.includes('historyId')) {
      console.warn('History ID expired, triggering full re-sync');
      throw new Error(HISTORY_EXPIRED);
    }
    throw error;
  }
}

// The sync manager's pass for a hosted-mail account: the delta from the
// stored history id, the full pass without one or when the history from it
// is gone.
export async function syncHostedAccount(
  getClient: (accountId: string) => Promise<HostedSyncClient>,
  accountId: string,
  daysBack: number,
  onProgress?: HostedProgressCallback,
): Promise<void> {
  const account = await getAccount(accountId);
  if (!account) throw new Error(`Account ${accountId} not found`);
  const client = await getClient(accountId);
  if (account.history_id) {
    try {
      await gmailDeltaSync(client, accountId, account.history_id);
      return;
    } catch (error) {
      if (errorText(error) !== HISTORY_EXPIRED) throw error;
    }
  }
  await gmailInitialSync(client, accountId, daysBack, onProgress);
}
