// Deleting a thread's drafts: the server's copies go first, and the local
// thread only once they all went (or wait in the offline queue).
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setActionEnvironment } from '../../providers/emailActions';
import { clearAllProviders, setProviderFactory, type EmailProvider } from '../../providers/emailProvider';
import { insertImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { messageRecord, threadRecord } from '../../store/testing/mail';
import { upsertMessage } from '../../store/messages';
import { getThreadById, upsertThread } from '../../store/threads';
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

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await insertImapAccount({
    id: A, email: 'a@example.org', displayName: null, avatarUrl: null, imapHost: 'h', imapPort: 993,
    imapSecurity: 'tls', smtpHost: 'h', smtpPort: 465, smtpSecurity: 'tls', authMethod: 'password', password: 'p',
    acceptInvalidCerts: false,
  });
  await upsertThread(threadRecord('t1', { accountId: A }));
  await upsertMessage(messageRecord('d1', 't1', { accountId: A, date: 1 }));
  await upsertMessage(messageRecord('d2', 't1', { accountId: A, date: 2 }));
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

const threadExists = async () => (await getThreadById(A, 't1')) !== null;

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

  it("deletes the thread's drafts, then the local thread", async () => {
    const client = hostedClient(drafts);
    await deleteThreadDrafts(client, A, 't1');
    expect(client.deleted).toEqual(['r1', 'r3']);
    expect(await threadExists()).toBe(false);
  });

  it('stops at the first failure and keeps the local thread', async () => {
    const client = hostedClient(drafts, 'r1');
    await expect(deleteThreadDrafts(client, A, 't1')).rejects.toThrow('Gmail API error 500');
    expect(client.deleted).toEqual([]);
    expect(await threadExists()).toBe(true);
  });
});

describe('IMAP drafts', () => {
  it('deletes each message on the server by its id, then the local thread', async () => {
    await deleteAccountThreadDrafts(A, 't1', async () => {
      throw new Error('no hosted client for an IMAP account');
    });
    expect(calls).toEqual(['deleteDraft(d1)', 'deleteDraft(d2)']);
    expect(await threadExists()).toBe(false);
  });

  it('a refused deletion fails and keeps the local thread', async () => {
    failOn = 'd1';
    await expect(deleteAccountThreadDrafts(A, 't1', async () => hostedClient([]))).rejects.toThrow('not allowed');
    expect(await threadExists()).toBe(true);
  });

  it('offline, the deletions wait in the queue and the thread goes', async () => {
    online = false;
    await deleteAccountThreadDrafts(A, 't1', async () => hostedClient([]));
    expect(calls).toEqual([]);
    const queued = await (await getDb()).select<{ operation_type: string }>('SELECT operation_type FROM pending_operations', []);
    expect(queued.map((q) => q.operation_type)).toEqual(['deleteDraft', 'deleteDraft']);
    expect(await threadExists()).toBe(false);
  });
});
