// The hosted-mail provider against the API fake, built the way the provider
// registry builds it (the real store, the client registry), and the offline
// road of its actions through the executor and the queue replay.
import { readFileSync } from 'node:fs';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { HostedMailFake } from '../../../tests/servers/hosted-mail/fake';
import { runMigrations } from '../../store/index';
import { upsertMessage } from '../../store/messages';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { messageRecord, threadRecord } from '../../store/testing/mail';
import { setThreadLabels, upsertThread } from '../../store/threads';
import { archiveThread, markThreadRead, sendEmail, setActionEnvironment, spamThread, starThread } from '../emailActions';
import { getEmailProvider, type EmailProvider } from '../emailProvider';
import { processPendingOperations } from '../queueProcessor';
import { useHostedAccount } from '../testing/hostedAccount';
import type { FakeTokenEndpoint } from '../testing/oauthFakes';

useStoreHost();

const A = 'hosted-1';
const FIXTURE = readFileSync(new URL('../../../tests/servers/hosted-mail/fixtures/related.eml', import.meta.url), 'latin1');
let fake: HostedMailFake;
let tokens: FakeTokenEndpoint;
let online: boolean;
const undo: (() => void)[] = [];

beforeAll(async () => {
  await runMigrations(quietLog);
});
const hosted = useHostedAccount(A, { clearSettings: true });

beforeEach(async () => {
  fake = hosted.fake();
  tokens = hosted.tokens();
  await fake.addLabel({ id: 'Label_1', name: 'Projects' });
  await fake.addMail({ id: 't1', threadId: 't1', fixture: 'related.eml', labelIds: ['INBOX', 'UNREAD'] });
  await fake.clearRequests();
  online = true;
  undo.push(
    setActionEnvironment({ isOnline: () => online, triggerSync: async () => {}, setPendingOpsCount: () => {}, notify: () => {} }),
  );
});

afterEach(() => {
  while (undo.length > 0) undo.pop()!();
});

const wire = async () => (await fake.requests()).map((r) => [r.method, r.path, r.query, r.body]);
const labelsOf = async (threadId: string) => (await fake.state()).threads.find((t) => t.id === threadId)?.labelIds;
const modify = (body: unknown) => ['POST', '/threads/t1/modify', '', JSON.stringify(body)];

describe('thread actions: one request each, on the whole thread', () => {
  it.each<[string, (p: EmailProvider) => Promise<unknown>, unknown[], string[]]>([
    ['archive', (p) => p.archive('t1', ['m-ignored']), modify({ removeLabelIds: ['INBOX'] }), ['UNREAD']],
    ['trash', (p) => p.trash('t1', []), modify({ addLabelIds: ['TRASH'], removeLabelIds: ['INBOX'] }), ['UNREAD', 'TRASH']],
    ['mark read', (p) => p.markRead('t1', [], true), modify({ removeLabelIds: ['UNREAD'] }), ['INBOX']],
    ['mark unread', (p) => p.markRead('t1', [], false), modify({ addLabelIds: ['UNREAD'] }), ['INBOX', 'UNREAD']],
    ['star', (p) => p.star('t1', [], true), modify({ addLabelIds: ['STARRED'] }), ['INBOX', 'UNREAD', 'STARRED']],
    ['unstar', (p) => p.star('t1', [], false), modify({ removeLabelIds: ['STARRED'] }), ['INBOX', 'UNREAD']],
    ['spam', (p) => p.spam('t1', [], true), modify({ addLabelIds: ['SPAM'], removeLabelIds: ['INBOX'] }), ['UNREAD', 'SPAM']],
    ['move to a user label keeps the inbox', (p) => p.moveToFolder('t1', [], 'Label_1'), modify({ addLabelIds: ['Label_1'] }), ['INBOX', 'UNREAD', 'Label_1']],
    ['add a label', (p) => p.addLabel('t1', 'Label_1'), modify({ addLabelIds: ['Label_1'] }), ['INBOX', 'UNREAD', 'Label_1']],
    ['remove a label', (p) => p.removeLabel('t1', 'UNREAD'), modify({ removeLabelIds: ['UNREAD'] }), ['INBOX']],
  ])('%s', async (_name, act, request, labels) => {
    await act(await getEmailProvider(A));
    expect(await wire()).toEqual([request]);
    expect(await labelsOf('t1')).toEqual(labels);
  });

  it('"Not spam" adds the inbox and removes spam in one request', async () => {
    await fake.changeLabels({ threadId: 't1' }, ['SPAM'], ['INBOX']);
    await fake.clearRequests();
    await (await getEmailProvider(A)).spam('t1', [], false);
    expect(await wire()).toEqual([modify({ addLabelIds: ['INBOX'], removeLabelIds: ['SPAM'] })]);
    expect(await labelsOf('t1')).toEqual(['UNREAD', 'INBOX']);
  });

  it('permanent delete removes the thread with one DELETE', async () => {
    await (await getEmailProvider(A)).permanentDelete('t1', []);
    expect(await wire()).toEqual([['DELETE', '/threads/t1', '', '']]);
    expect(await labelsOf('t1')).toBeUndefined();
  });
});

describe('folders, messages, sending and drafts', () => {
  it.each<[string, (p: EmailProvider) => Promise<unknown>, unknown[][], unknown]>([
    [
      'a folder under a parent is one label named with the path',
      (p) => p.createFolder('Child', 'Parent'),
      [['POST', '/labels', '', '{"name":"Parent/Child","labelListVisibility":"labelShow","messageListVisibility":"show"}']],
      expect.objectContaining({ name: 'Parent/Child', path: 'Parent/Child', type: 'user', specialUse: null, messageCount: 0 }),
    ],
    ['rename', (p) => p.renameFolder('Label_1', 'Work'), [['PATCH', '/labels/Label_1', '', '{"name":"Work"}']], undefined],
    ['delete a folder', (p) => p.deleteFolder('Label_1'), [['DELETE', '/labels/Label_1', '', '']], undefined],
    [
      'send in a thread',
      (p) => p.sendMessage('U3ViamVjdDogaGkNCg0KYm9keQ', 't1'),
      [['POST', '/messages/send', '', '{"raw":"U3ViamVjdDogaGkNCg0KYm9keQ","threadId":"t1"}']],
      { id: expect.any(String) },
    ],
    [
      'send without a thread leaves it out',
      (p) => p.sendMessage('U3ViamVjdDogaGkNCg0KYm9keQ', null),
      [['POST', '/messages/send', '', '{"raw":"U3ViamVjdDogaGkNCg0KYm9keQ"}']],
      { id: expect.any(String) },
    ],
    [
      'create a draft',
      (p) => p.createDraft('U3ViamVjdDogaGkNCg0KYm9keQ'),
      [['POST', '/drafts', '', '{"message":{"raw":"U3ViamVjdDogaGkNCg0KYm9keQ"}}']],
      { draftId: expect.stringMatching(/^r-/) },
    ],
    [
      'the raw source, decoded byte for byte, with the message\'s labels',
      (p) => p.fetchRawMessage('t1'),
      [['GET', '/messages/t1', 'format=raw', '']],
      { bytes: new Uint8Array(Buffer.from(FIXTURE, 'latin1')), labelIds: ['INBOX', 'UNREAD'] },
    ],
    [
      'a message parsed',
      (p) => p.fetchMessage('t1'),
      [['GET', '/messages/t1', 'format=full', '']],
      expect.objectContaining({ id: 't1', threadId: 't1', subject: 'Inline image', isRead: false, hasAttachments: true }),
    ],
    [
      'an attachment as the service sends it',
      (p) => p.fetchAttachment('t1', 'att-t1-1'),
      [['GET', '/messages/t1/attachments/att-t1-1', '', '']],
      { data: 'JVBERi0xLjQK', size: 9 },
    ],
    ['the profile', (p) => p.getProfile(), [['GET', '/profile', '', '']], { email: 'me@example.com' }],
    ['the connection test', (p) => p.testConnection(), [['GET', '/profile', '', '']], { success: true, message: 'Connected as me@example.com' }],
  ])('%s', async (_name, act, requests, result) => {
    expect(await act(await getEmailProvider(A))).toEqual(result);
    expect(await wire()).toEqual(requests);
  });

  it('updates and deletes a draft by its id', async () => {
    const p = await getEmailProvider(A);
    const { draftId } = await p.createDraft('U3ViamVjdDogaGkNCg0KYm9keQ', 't1');
    expect(await p.updateDraft(draftId, 'U3ViamVjdDogdjINCg0KYm9keQ', 't1')).toEqual({ draftId });
    await p.deleteDraft(draftId);
    expect((await wire()).slice(1)).toEqual([
      ['PUT', `/drafts/${draftId}`, '', '{"message":{"raw":"U3ViamVjdDogdjINCg0KYm9keQ","threadId":"t1"}}'],
      ['DELETE', `/drafts/${draftId}`, '', ''],
    ]);
    expect((await fake.state()).drafts).toEqual([]);
  });

  it('folders: system labels with their special use, user labels without, and the counts', async () => {
    const folders = await (await getEmailProvider(A)).listFolders();
    const pick = (id: string) => folders.find((f) => f.id === id);
    expect(pick('INBOX')).toEqual({ id: 'INBOX', name: 'INBOX', path: 'INBOX', type: 'system', specialUse: null, delimiter: '/', messageCount: 1, unreadCount: 1 });
    expect([pick('SENT')?.specialUse, pick('TRASH')?.specialUse, pick('DRAFT')?.specialUse, pick('SPAM')?.specialUse]).toEqual([
      '\\Sent',
      '\\Trash',
      '\\Drafts',
      '\\Junk',
    ]);
    expect(pick('Label_1')).toMatchObject({ type: 'user', specialUse: null, messageCount: 0, unreadCount: 0 });
  });

  it('the connection test with a refused renewal answers with the renewal failure', async () => {
    await (await getDb()).execute('UPDATE accounts SET token_expires_at = 0', []);
    tokens.refusal = { status: 400, body: '{"error":"invalid_grant"}' };
    expect(await (await getEmailProvider(A)).testConnection()).toEqual({
      success: false,
      message: 'Token refresh failed: {"error":"invalid_grant"}',
    });
  });

  it.each<[string, { path: string; body: unknown }, (p: EmailProvider) => Promise<unknown>, string]>([
    ['a label list without labels', { path: '/labels', body: {} }, (p) => p.listFolders(), 'The hosted service answered a label list without labels'],
    ['a raw message without raw', { path: '/messages/t1', body: { id: 't1' } }, (p) => p.fetchRawMessage('t1'), 'The hosted service answered message t1 without its raw source'],
    ['an attachment without data', { path: '/messages/t1/attachments/a1', body: { size: 3 } }, (p) => p.fetchAttachment('t1', 'a1'), 'The hosted service answered attachment a1 without data'],
  ])('%s fails the operation instead of answering nothing', async (_name, reply, act, text) => {
    await fake.script({ ...reply, status: 200 });
    await expect(act(await getEmailProvider(A))).rejects.toThrow(text);
  });

  it('failures reach the caller unchanged', async () => {
    await fake.script({ path: '/threads/t1/modify', status: 500, body: 'backend down' });
    await expect((await getEmailProvider(A)).archive('t1', [])).rejects.toThrow('Gmail API error: 500 backend down');
  });
});

describe('history delta of the provider', () => {
  it('pages with the same start id and returns the last page id; label changes add no message', async () => {
    await fake.configure({ historyPageSize: 1 });
    const start = (await fake.state()).historyId;
    const first = await fake.addMail({ id: 'n1', fixture: 'plain.eml' });
    await fake.changeLabels({ threadId: 't1' }, ['STARRED'], []);
    await fake.addMail({ id: 'n2', fixture: 'latin1.eml' });
    const end = (await fake.state()).historyId;
    expect(BigInt(end) > 2n ** 53n && first.historyId !== end).toBe(true);
    const result = await (await getEmailProvider(A)).deltaSync(start);
    expect(result.latestSyncToken).toBe(end);
    expect((result.messages as { id: string }[]).map((m) => m.id)).toEqual(['n1', 'n2']);
    const history = (await fake.requests()).filter((r) => r.path === '/history');
    expect(history).toHaveLength(3);
    for (const r of history) expect(new URLSearchParams(r.query).get('startHistoryId')).toBe(start);
  });
});

describe('offline actions', () => {
  beforeEach(async () => {
    await upsertThread(threadRecord('t1', { accountId: A }));
    await setThreadLabels(A, 't1', ['INBOX', 'UNREAD']);
    await upsertMessage(messageRecord('t1', 't1', { accountId: A, date: 1 }));
  });

  it('are queued without a request and replayed through the client when online', async () => {
    online = false;
    expect(await archiveThread(A, 't1', [])).toEqual({ success: true, queued: true });
    expect(await starThread(A, 't1', [], true)).toEqual({ success: true, queued: true });
    expect(await spamThread(A, 't1', [], false)).toEqual({ success: true, queued: true });
    expect(await sendEmail(A, 'U3ViamVjdDogaGkNCg0KYm9keQ', 't1')).toEqual({ success: true, queued: true });
    expect(await wire()).toEqual([]);
    online = true;
    await processPendingOperations();
    expect(await wire()).toEqual([
      modify({ removeLabelIds: ['INBOX'] }),
      modify({ addLabelIds: ['STARRED'] }),
      modify({ addLabelIds: ['INBOX'], removeLabelIds: ['SPAM'] }),
      ['POST', '/messages/send', '', '{"raw":"U3ViamVjdDogaGkNCg0KYm9keQ","threadId":"t1"}'],
    ]);
    expect(await (await getDb()).select('SELECT * FROM pending_operations', [])).toEqual([]);
  });

  it('a 500 or a dropped connection during the replay keeps the row for a later run; a 404 fails it', async () => {
    online = false;
    await archiveThread(A, 't1', []);
    await markThreadRead(A, 't1', [], true);
    await starThread(A, 't1', [], true);
    online = true;
    await fake.script(
      { path: '/threads/t1/modify', status: 500, body: 'backend down' },
      { path: '/threads/t1/modify', drop: true },
      { path: '/threads/t1/modify', status: 404, body: 'gone' },
    );
    await processPendingOperations();
    const rows = await (await getDb()).select<{ operation_type: string; status: string; error_message: string }>(
      'SELECT operation_type, status, error_message FROM pending_operations ORDER BY created_at, rowid',
      [],
    );
    expect(rows.map((r) => [r.operation_type, r.status, r.error_message.replace(/^(Network error: ).*/, '$1…')])).toEqual([
      ['archive', 'pending', 'Gmail API error: 500 backend down'],
      ['markRead', 'pending', 'Network error: …'],
      ['star', 'failed', 'Gmail API error: 404 gone'],
    ]);
  });
});
