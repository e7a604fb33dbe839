// Delete for good and draft deletion down every road (thread toolbar and
// menu, keys, bulk bar, queue replay) against the hosted-mail fake, on a
// mailbox shaped like a user's: "Hello" received in the inbox with the
// user's reply and a reply draft in one thread, and a Trash holding a
// thread of two messages. Whatever the server answers (done, refused, a
// failure mid-way, a dropped connection) the store holds at least what the
// server holds once the action settles, and the replay finishes what was
// left.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { permanentDeleteThread, setActionEnvironment } from '../../providers/emailActions';
import { getGmailClient } from '../../providers/hosted/gmailClient';
import { enqueuePendingOperation } from '../../providers/offlineQueue';
import { processPendingOperations } from '../../providers/queueProcessor';
import { useHostedAccount } from '../../providers/testing/hostedAccount';
import { upsertMessage } from '../../store/messages';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { messageRecord, threadRecord } from '../../store/testing/mail';
import { setThreadLabels, upsertThread } from '../../store/threads';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { labelIdOfView } from '../list/viewLabels';
import { deleteBy, wireRoads, type Road } from './testing/roads';

useStoreHost();
const ACCOUNT = 'roads-hosted';
const { fake } = useHostedAccount(ACCOUNT);
let restore: () => void;
let draftMessage: string;

beforeAll(async () => {
  await runMigrations(quietLog);
});

async function storeThread(threadId: string, labels: string[], messageIds: string[]): Promise<void> {
  await upsertThread(threadRecord(threadId, { accountId: ACCOUNT }));
  await setThreadLabels(ACCOUNT, threadId, labels);
  for (const [i, id] of messageIds.entries()) await upsertMessage(messageRecord(id, threadId, { accountId: ACCOUNT, date: i + 1 }));
}

beforeEach(async () => {
  await fake().addMail(
    { id: 'hello', threadId: 'th', raw: 'Subject: Hello\r\n\r\nhello\r\n', labelIds: ['INBOX', 'UNREAD'] },
    { id: 'reply', threadId: 'th', raw: 'Subject: Re: Hello\r\n\r\nreply\r\n', labelIds: ['SENT'] },
    { id: 'old1', threadId: 'to', raw: 'Subject: Old\r\n\r\nold\r\n', labelIds: ['TRASH'] },
    { id: 'old2', threadId: 'to', raw: 'Subject: Re: Old\r\n\r\nold reply\r\n', labelIds: ['TRASH'] },
  );
  const draft = await (await getGmailClient(ACCOUNT)).createDraft(
    Buffer.from('Subject: Re: Hello\r\n\r\ndraft\r\n').toString('base64url'),
    'th',
  );
  draftMessage = draft.message?.id ?? '';
  await storeThread('th', ['INBOX', 'SENT', 'DRAFT', 'UNREAD'], ['hello', 'reply', draftMessage]);
  await storeThread('to', ['TRASH'], ['old1', 'old2']);
  wireRoads();
  restore = setActionEnvironment({ isOnline: () => true, triggerSync: async () => {}, setPendingOpsCount: () => {}, notify: () => {} });
});

afterEach(() => restore());

function inView(view: string, threadId: string): void {
  setActionEnvironment({ shownLabel: () => labelIdOfView(view), currentThreadId: () => threadId });
  useThreadStore.getState().setThreads([{ id: threadId, accountId: ACCOUNT, labelIds: [] } as unknown as ThreadItem]);
}

const serverMessages = async () => (await fake().state()).threads.flatMap((t) => t.messages.map((m) => m.id)).sort();
const storedMessages = async () =>
  (await (await getDb()).select<{ id: string }>('SELECT id FROM messages WHERE account_id = $1', [ACCOUNT])).map((r) => r.id).sort();
const queued = async () =>
  (await (await getDb()).select<{ status: string }>('SELECT status FROM pending_operations WHERE account_id = $1', [ACCOUNT])).map(
    (r) => r.status,
  );

async function storeHoldsTheServer(): Promise<void> {
  const stored = new Set(await storedMessages());
  for (const id of await serverMessages()) expect(stored.has(id), `the store lost ${id}`).toBe(true);
}

describe('delete for good in Trash', () => {
  type Answer = 'ok' | '403' | '500' | 'connection dropped';
  const cases: [Road, Answer][] = [];
  for (const road of ['toolbar', 'keys', 'bulk'] as Road[]) {
    for (const answer of ['ok', '403', '500', 'connection dropped'] as Answer[]) cases.push([road, answer]);
  }

  it.each(cases)('by %s, server answer %s', async (road, answer) => {
    inView('trash', 'to');
    if (answer === '403') await fake().script({ path: '/threads/to', method: 'DELETE', status: 403 });
    if (answer === '500') await fake().script({ path: '/threads/to', method: 'DELETE', status: 500 });
    if (answer === 'connection dropped') await fake().script({ path: '/threads/to', method: 'DELETE', drop: true });
    const all = await serverMessages();
    await deleteBy(road, 'trash', ACCOUNT, 'to');
    const rest = all.filter((id) => id !== 'old1' && id !== 'old2');
    if (answer === 'ok') {
      expect(await serverMessages()).toEqual(rest);
      expect(await storedMessages()).toEqual(rest);
      return;
    }
    expect(await serverMessages()).toEqual(all);
    expect(await storedMessages()).toEqual(all);
    if (answer === '403') {
      expect(await queued()).toEqual([]);
      return;
    }
    // A failure that may pass waits in the queue; the replay finishes it.
    expect(await queued()).toEqual(['pending']);
    await processPendingOperations();
    expect(await queued()).toEqual([]);
    expect(await serverMessages()).toEqual(rest);
    expect(await storedMessages()).toEqual(rest);
  });

  it('one request for the thread, not one per message', async () => {
    inView('trash', 'to');
    await fake().clearRequests();
    await deleteBy('toolbar', 'trash', ACCOUNT, 'to');
    expect((await fake().requests()).filter((r) => r.method === 'DELETE').map((r) => r.path)).toEqual(['/threads/to']);
  });

  it('of chosen messages, cut short by a 500 on the second: the replay takes the 404 of the first as done', async () => {
    inView('trash', 'to');
    await fake().script({ path: '/messages/old2', method: 'DELETE', status: 500 });
    expect(await permanentDeleteThread(ACCOUNT, 'to', ['old1', 'old2'])).toEqual({ success: true, queued: true });
    expect(await serverMessages()).not.toContain('old1');
    await storeHoldsTheServer();
    await processPendingOperations();
    expect(await queued()).toEqual([]);
    expect(await serverMessages()).not.toContain('old2');
    expect(await storedMessages()).not.toContain('old2');
  });

  it('a queued deletion whose first message another client already deleted', async () => {
    await enqueuePendingOperation(ACCOUNT, 'permanentDelete', 'to', { threadId: 'to', messageIds: ['old1', 'old2'] });
    await fake().deleteMail({ messageId: 'old1' });
    await processPendingOperations();
    expect(await queued()).toEqual([]);
    expect(await serverMessages()).not.toContain('old2');
  });
});

describe('delete in Drafts takes the draft alone', () => {
  it.each<Road>(['toolbar', 'keys'])('by %s', async (road) => {
    inView('drafts', 'th');
    await deleteBy(road, 'drafts', ACCOUNT, 'th');
    expect((await fake().state()).drafts).toEqual([]);
    const left = await serverMessages();
    expect(left).toContain('hello');
    expect(left).toContain('reply');
    await storeHoldsTheServer();
    expect(await storedMessages()).not.toContain(draftMessage);
  });
});
