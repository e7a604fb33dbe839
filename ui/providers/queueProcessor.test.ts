// The offline road and the replay, on the real store with a recording
// provider and the engines' clock in the test's hand.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { insertImapAccount } from '../store/accounts';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { messageRecord, threadRecord } from '../store/testing/mail';
import { upsertMessage } from '../store/messages';
import { setThreadLabels, upsertThread } from '../store/threads';
import { useClockForTests } from './clock';
import {
  archiveThread,
  sendEmail,
  setActionEnvironment,
  starThread,
  deleteDraft,
} from './emailActions';
import { clearAllProviders, setProviderFactory, type EmailProvider } from './emailProvider';
import { enqueuePendingOperation, resetExecutingOperations, updateOperationStatus, type PendingOperationRow } from './offlineQueue';
import { flushQueue, processPendingOperations } from './queueProcessor';
import { ManualClock } from './testing/manualClock';
import { ImapProvider } from './imap/imapProvider';

useStoreHost();

const A = 'acc';
let clock: ManualClock;
let online: boolean;
let calls: string[];
let counts: number[];
let notes: string[];
// Per call, what the provider does: nothing, or throw this.
let failWith: ((call: string) => unknown) | null;
// Holds every provider call until released, to overlap runs.
let gate: Promise<void> | null;
const undo: (() => void)[] = [];

function recordingProvider(): EmailProvider {
  const op =
    (name: string, answer?: unknown) =>
    async (...args: unknown[]) => {
      const call = `${name}(${JSON.stringify(args)})`;
      calls.push(call);
      if (gate) await gate;
      const error = failWith?.(call);
      if (error !== undefined) throw error;
      return answer;
    };
  return {
    accountId: A,
    type: 'imap',
    archive: op('archive'),
    trash: op('trash'),
    star: op('star'),
    markRead: op('markRead'),
    sendMessage: op('sendMessage', { id: 'sent-1' }),
    createDraft: op('createDraft', { draftId: 'd-1' }),
    deleteDraft: op('deleteDraft'),
  } as unknown as EmailProvider;
}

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
  for (const t of ['t1', 't2']) {
    await upsertThread(threadRecord(t, { accountId: A }));
    await setThreadLabels(A, t, ['INBOX']);
    await upsertMessage(messageRecord(`${t}-m1`, t, { accountId: A, date: 1 }));
    await upsertMessage(messageRecord(`${t}-m2`, t, { accountId: A, date: 2 }));
  }
  clock = new ManualClock();
  undo.push(useClockForTests(clock));
  online = true;
  calls = [];
  counts = [];
  notes = [];
  failWith = null;
  gate = null;
  clearAllProviders();
  setProviderFactory('imap', () => recordingProvider());
  undo.push(
    setActionEnvironment({
      isOnline: () => online,
      triggerSync: async () => {},
      setPendingOpsCount: (n) => void counts.push(n),
      notify: (title, body) => void notes.push(`${title}: ${body}`),
    }),
  );
});

afterEach(() => {
  while (undo.length > 0) undo.pop()!();
  setProviderFactory('imap', (account) => new ImapProvider(account.id));
  clearAllProviders();
});

const rows = async () =>
  (await getDb()).select<PendingOperationRow>('SELECT * FROM pending_operations ORDER BY created_at, rowid');

describe('offline', () => {
  it('each action is one queue row with the thread filled in; the provider is not called', async () => {
    online = false;
    expect(await archiveThread(A, 't1', [])).toEqual({ success: true, queued: true });
    expect(await starThread(A, 't2', [], true)).toEqual({ success: true, queued: true });
    expect(await deleteDraft(A, 'draft-7')).toEqual({ success: true, queued: true });
    const queued = await rows();
    expect(queued.map((r) => [r.operation_type, r.resource_id, JSON.parse(r.params)])).toEqual([
      ['archive', 't1', { threadId: 't1', messageIds: ['t1-m1', 't1-m2'] }],
      ['star', 't2', { threadId: 't2', messageIds: ['t2-m1', 't2-m2'], starred: true }],
      ['deleteDraft', 'draft-7', { draftId: 'draft-7' }],
    ]);
    expect(calls).toEqual([]);
  });

  it('a send without a thread gets a fresh resource id', async () => {
    online = false;
    expect(await sendEmail(A, 'UmF3')).toEqual({ success: true, queued: true });
    const [row] = await rows();
    expect(row.resource_id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('a run while offline does nothing, not even the count', async () => {
    online = false;
    await archiveThread(A, 't1', []);
    await processPendingOperations();
    expect(calls).toEqual([]);
    expect(counts).toEqual([]);
    expect((await rows()).map((r) => r.status)).toEqual(['pending']);
  });
});

describe('replay', () => {
  it('replays each row once when a flush comes during a job run', async () => {
    online = false;
    await archiveThread(A, 't1', []);
    await starThread(A, 't2', [], true);
    online = true;
    let release!: () => void;
    gate = new Promise((r) => (release = r));
    const jobRun = processPendingOperations();
    const flush = flushQueue();
    await flush;
    release();
    await jobRun;
    await processPendingOperations();
    expect(calls).toEqual([
      'archive(["t1",["t1-m1","t1-m2"]])',
      'star(["t2",["t2-m1","t2-m2"],true])',
    ]);
    expect(await rows()).toEqual([]);
    expect(counts.at(-1)).toBe(0);
  });

  it('a network failure is due again after 60 s, 300 s, 900 s, 3600 s', async () => {
    failWith = () => new Error('UID COPY failed: connection lost');
    online = false;
    await archiveThread(A, 't1', []);
    online = true;
    const start = clock.nowMs() / 1000;
    const waits = [60, 300, 900, 3600, 3600];
    let elapsed = 0;
    for (const [n, wait] of waits.entries()) {
      await processPendingOperations();
      const [row] = await rows();
      expect(row.status).toBe('pending');
      expect(row.retry_count).toBe(n + 1);
      expect(row.error_message).toBe('UID COPY failed: connection lost');
      expect(row.next_retry_at).toBe(start + elapsed + wait);
      clock.advance((wait - 1) * 1000);
      await processPendingOperations();
      expect(calls).toHaveLength(n + 1);
      clock.advance(1000);
      elapsed += wait;
    }
  });

  it('a 401 fails the row at once, retry count unchanged', async () => {
    failWith = () => new Error('Gmail API error: 401 {"error":"invalid_token"}');
    online = false;
    await archiveThread(A, 't1', []);
    online = true;
    await processPendingOperations();
    const [row] = await rows();
    expect([row.status, row.retry_count, row.error_message]).toEqual([
      'failed',
      0,
      'Gmail API error: 401 {"error":"invalid_token"}',
    ]);
  });

  it('params that are not JSON fail their row; the next row still runs', async () => {
    await enqueuePendingOperation(A, 'archive', 't1', {});
    await (await getDb()).execute("UPDATE pending_operations SET params = '{not json'");
    await enqueuePendingOperation(A, 'star', 't2', { threadId: 't2', messageIds: [], starred: true });
    await processPendingOperations();
    expect((await rows()).map((r) => r.status)).toEqual(['failed']);
    expect(calls).toEqual(['star(["t2",[],true])']);
  });

  it('120 due rows: 50 per run, oldest first', async () => {
    for (let i = 0; i < 120; i++) {
      await enqueuePendingOperation(A, 'markRead', `r${i}`, { threadId: `r${i}`, messageIds: [], read: true });
    }
    await processPendingOperations();
    expect(calls).toHaveLength(50);
    expect(calls[0]).toBe('markRead(["r0",[],true])');
    expect(calls[49]).toBe('markRead(["r49",[],true])');
    expect(counts.at(-1)).toBe(70);
    await processPendingOperations();
    await processPendingOperations();
    expect(calls).toHaveLength(120);
    expect(calls[119]).toBe('markRead(["r119",[],true])');
  });

  it('after a kill mid-run only the interrupted row runs again', async () => {
    for (const t of ['t1', 't2']) await enqueuePendingOperation(A, 'archive', t, { threadId: t, messageIds: [] });
    const [first] = await rows();
    // The first row had been taken when the window died; the second waits.
    await updateOperationStatus(first.id, 'executing');
    await processPendingOperations();
    expect(calls).toEqual(['archive(["t2",[]])']);
    await resetExecutingOperations();
    await processPendingOperations();
    expect(calls).toEqual(['archive(["t2",[]])', 'archive(["t1",[]])']);
    expect(await rows()).toEqual([]);
  });

  it('a queued send refused for good becomes a draft again and the user is told', async () => {
    online = false;
    await sendEmail(A, 'UmF3', 't1');
    online = true;
    failWith = (call) => (call.startsWith('sendMessage') ? new Error('SMTP send failed: 550 relay denied') : undefined);
    await processPendingOperations();
    expect(calls).toEqual(['sendMessage(["UmF3","t1"])', 'createDraft(["UmF3","t1"])']);
    expect(notes).toEqual(['Message not sent: It was saved to your drafts. SMTP send failed: 550 relay denied']);
    expect((await rows()).map((r) => r.status)).toEqual(['failed']);
  });

  it('a queued send that may still pass stays queued, no draft', async () => {
    online = false;
    await sendEmail(A, 'UmF3', 't1');
    online = true;
    failWith = (call) => (call.startsWith('sendMessage') ? new Error('SMTP connect timed out after 20s') : undefined);
    await processPendingOperations();
    expect(calls).toEqual(['sendMessage(["UmF3","t1"])']);
    expect(notes).toEqual([]);
  });
});
