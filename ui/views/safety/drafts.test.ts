// Deleting a thread's drafts: the server's copies go first, then their rows
// here; the conversation's other mail stays, and the thread goes only when
// nothing is left of it. A deletion waiting in the queue keeps its row.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setActionEnvironment } from '../../providers/emailActions';
import { clearAllProviders, setProviderFactory, type EmailProvider } from '../../providers/emailProvider';
import { insertImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { messageRecord, threadRecord } from '../../store/testing/mail';
import { upsertMessage } from '../../store/messages';
import { getThreadMessageIds } from '../../store/threadActions';
import { getThreadById, getThreadLabelIds, setThreadLabels, upsertThread } from '../../store/threads';
import { deleteAccountThreadDrafts, deleteThreadDrafts, type HostedDraft, type HostedDraftClient } from './drafts';

useStoreHost();

const A = 'acc';
let calls: string[];
let failOn: string | null;
let online: boolean;
const undo: (() => void)[] = [];

beforeAll(async () => {
  await runMigrations(quietLog);
});

const DRAFT_1 = `imap-${'acc'}-Drafts-1`;
const DRAFT_2 = `imap-${'acc'}-Drafts-2`;
const RECEIVED = `imap-${'acc'}-INBOX-5`;

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await insertImapAccount({
    id: A, email: 'a@example.org', displayName: null, avatarUrl: null, imapHost: 'h', imapPort: 993,
    imapSecurity: 'tls', smtpHost: 'h', smtpPort: 465, smtpSecurity: 'tls', authMethod: 'password', password: 'p',
    acceptInvalidCerts: false,
  });
  calls = [];
  failOn = null;
  online = true;
  clearAllProviders();
  setProviderFactory('imap', () => ({
    accountId: A,
    type: 'imap',
    deleteDraft: async (id: string) => {
      calls.push(`deleteDraft(${id})`);
      if (id === failOn) throw new Error('NO [CANNOT] not allowed');
    },
  }) as unknown as EmailProvider);
  undo.push(setActionEnvironment({ isOnline: () => online, triggerSync: async () => {}, setPendingOpsCount: () => {}, notify: () => {} }));
});

afterEach(() => {
  while (undo.length) undo.pop()!();
});

async function thread(...messageIds: string[]): Promise<void> {
  await upsertThread(threadRecord('t1', { accountId: A }));
  await setThreadLabels(A, 't1', ['INBOX', 'DRAFT']);
  for (const [i, id] of messageIds.entries()) await upsertMessage(messageRecord(id, 't1', { accountId: A, date: i + 1 }));
}

const threadExists = async () => (await getThreadById(A, 't1')) !== null;
const stored = () => getThreadMessageIds(A, 't1');

function hostedClient(drafts: HostedDraft[], failing?: string): HostedDraftClient & { deleted: string[] } {
  const deleted: string[] = [];
  return {
    deleted,
    listDrafts: async () => drafts,
    deleteDraft: async (id) => {
      if (id === failing) throw new Error('Gmail API error 500');
      deleted.push(id);
    },
  };
}

describe('hosted drafts', () => {
  const drafts: HostedDraft[] = [
    { id: 'r1', message: { id: 'x1', threadId: 't1' } },
    { id: 'r2', message: { id: 'x2', threadId: 'other' } },
    { id: 'r3', message: { id: 'x3', threadId: 't1' } },
    { id: 'r4', message: null },
  ];

  it("deletes the thread's drafts; the received message and the thread stay, out of Drafts", async () => {
    await thread('received', 'x1', 'x3');
    const client = hostedClient(drafts);
    await deleteThreadDrafts(client, A, 't1');
    expect(client.deleted).toEqual(['r1', 'r3']);
    expect(await stored()).toEqual(['received']);
    expect(await getThreadLabelIds(A, 't1')).toEqual(['INBOX']);
  });

  it('a thread of drafts only goes with them', async () => {
    await thread('x1', 'x3');
    await deleteThreadDrafts(hostedClient(drafts), A, 't1');
    expect(await threadExists()).toBe(false);
  });

  it('stops at the first failure; what the server still holds stays here', async () => {
    await thread('received', 'x1', 'x3');
    const client = hostedClient(drafts, 'r3');
    await expect(deleteThreadDrafts(client, A, 't1')).rejects.toThrow('Gmail API error 500');
    expect(client.deleted).toEqual(['r1']);
    expect(await stored()).toEqual(['received', 'x3']);
    expect(await getThreadLabelIds(A, 't1')).toContain('DRAFT');
  });
});

describe('IMAP drafts', () => {
  const noHosted = async (): Promise<HostedDraftClient> => {
    throw new Error('no hosted client for an IMAP account');
  };

  it('deletes the messages of the drafts folder by their ids; the received one stays', async () => {
    await thread(RECEIVED, DRAFT_1, DRAFT_2);
    await deleteAccountThreadDrafts(A, 't1', noHosted);
    expect(calls).toEqual([`deleteDraft(${DRAFT_1})`, `deleteDraft(${DRAFT_2})`]);
    expect(await stored()).toEqual([RECEIVED]);
    expect(await getThreadLabelIds(A, 't1')).toEqual(['INBOX']);
  });

  it('a thread of drafts only goes with them', async () => {
    await thread(DRAFT_1, DRAFT_2);
    await deleteAccountThreadDrafts(A, 't1', noHosted);
    expect(await threadExists()).toBe(false);
  });

  it('a refused deletion fails and keeps what the server holds', async () => {
    await thread(RECEIVED, DRAFT_1, DRAFT_2);
    failOn = DRAFT_2;
    await expect(deleteAccountThreadDrafts(A, 't1', noHosted)).rejects.toThrow('not allowed');
    expect(await stored()).toEqual([RECEIVED, DRAFT_2]);
  });

  it('offline, the deletions wait in the queue and the rows stay until the server deleted them', async () => {
    await thread(RECEIVED, DRAFT_1, DRAFT_2);
    online = false;
    await deleteAccountThreadDrafts(A, 't1', noHosted);
    expect(calls).toEqual([]);
    const queued = await (await getDb()).select<{ operation_type: string }>('SELECT operation_type FROM pending_operations', []);
    expect(queued.map((q) => q.operation_type)).toEqual(['deleteDraft', 'deleteDraft']);
    expect(await stored()).toEqual([RECEIVED, DRAFT_1, DRAFT_2]);
  });
});
