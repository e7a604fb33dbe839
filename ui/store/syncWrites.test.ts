// The writes a synchronisation makes in bulk must leave exactly what the
// one-row functions leave, and the folder reset must take out a folder's
// mail without touching conversations that other folders still hold.
import { beforeEach, describe, expect, it } from 'vitest';
import { deleteFolderSyncState, getFolderSyncStates, upsertFolderSyncState } from './folderSyncState';
import {
  assignMessagesToThreads,
  deleteFolderMessages,
  deleteThreadsOnlyInFolder,
  getMessagesOnPlaceholderThreads,
  getThreadIdsByMessageIds,
  upsertAttachment,
  upsertAttachments,
  upsertMessage,
  upsertMessages,
  type AttachmentRecord,
} from './messages';
import { migratedAccess, useStoreHost } from './testing/host';
import { messageRecord, seedAccount, threadRecord } from './testing/mail';
import {
  countThreadMessages,
  deleteThreadLabelsOf,
  deleteThreadRows,
  insertThreadLabels,
  setThreadLabels,
  upsertThread,
  upsertThreads,
} from './threads';
import type { SqlHandle } from './types';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
  await seedAccount(db);
});

const all = (table: string) => db.select<Record<string, unknown>>(`SELECT * FROM ${table} ORDER BY rowid`);

const attachment = (id: string, messageId: string): AttachmentRecord => ({
  id, messageId, accountId: 'acc', filename: `${id}.pdf`, mimeType: 'application/pdf', size: 10,
  gmailAttachmentId: '2', contentId: null, isInline: false,
});

describe('bulk writes', () => {
  it('upsertThreads, upsertMessages and upsertAttachments leave what the one-row functions leave', async () => {
    // 150 messages: more than one statement's worth of rows.
    const threads = Array.from({ length: 3 }, (_, i) => threadRecord(`t${i}`, { messageCount: i }));
    const messages = Array.from({ length: 150 }, (_, i) =>
      messageRecord(`m${i}`, `t${i % 3}`, { bodyHtml: i % 2 ? '<p>x</p>' : null, imapUid: i, imapFolder: 'INBOX' }),
    );
    const attachments = messages.slice(0, 20).map((m) => attachment(`a-${m.id}`, m.id));

    for (const t of threads) await upsertThread(t, db);
    for (const m of messages) await upsertMessage(m, db);
    for (const a of attachments) await upsertAttachment(a, db);
    // Again, changed, as a second pass would.
    for (const m of messages) await upsertMessage({ ...m, isRead: true, bodyHtml: null, threadId: 't0' }, db);
    const oneByOne = { threads: await all('threads'), messages: await all('messages'), attachments: await all('attachments') };

    const bulk = await (await migratedAccess()).getDb();
    await seedAccount(bulk);
    await upsertThreads(threads, bulk);
    await upsertMessages(messages, bulk);
    await upsertAttachments(attachments, bulk);
    await upsertMessages(messages.map((m) => ({ ...m, isRead: true, bodyHtml: null, threadId: 't0' })), bulk);
    const tables = async (table: string) => bulk.select<Record<string, unknown>>(`SELECT * FROM ${table} ORDER BY rowid`);
    expect({ threads: await tables('threads'), messages: await tables('messages'), attachments: await tables('attachments') }).toEqual(
      oneByOne,
    );
  }, 60_000);

  it('labels and thread moves for many conversations at once', async () => {
    await upsertThreads([threadRecord('t1'), threadRecord('t2'), threadRecord('t3')], db);
    await setThreadLabels('acc', 't1', ['INBOX', 'old'], db);
    await setThreadLabels('acc', 't3', ['keep'], db);
    await upsertMessages(Array.from({ length: 400 }, (_, i) => messageRecord(`m${i}`, 't1')), db);

    await deleteThreadLabelsOf('acc', ['t1', 't2'], db);
    await insertThreadLabels('acc', [{ threadId: 't1', labelId: 'INBOX' }, { threadId: 't2', labelId: 'SENT' }, { threadId: 't2', labelId: 'SENT' }], db);
    expect(await db.select('SELECT thread_id, label_id FROM thread_labels ORDER BY thread_id, label_id')).toEqual([
      { thread_id: 't1', label_id: 'INBOX' },
      { thread_id: 't2', label_id: 'SENT' },
      { thread_id: 't3', label_id: 'keep' },
    ]);

    await assignMessagesToThreads('acc', Array.from({ length: 350 }, (_, i) => ({ messageId: `m${i}`, threadId: i % 2 ? 't2' : 't3' })), db);
    expect(await db.select('SELECT thread_id, COUNT(*) AS n FROM messages GROUP BY thread_id ORDER BY thread_id')).toEqual([
      { thread_id: 't1', n: 50 },
      { thread_id: 't2', n: 175 },
      { thread_id: 't3', n: 175 },
    ]);
  });
});

describe('what the synchronisation reads and resets', () => {
  beforeEach(async () => {
    await upsertThreads(['solo', 'mixed', 'other'].map((id) => threadRecord(id)), db);
    const rows = [
      messageRecord('w1', 'solo', { imapFolder: 'Work', imapUid: 1, messageIdHeader: 'a@x', date: 10 }),
      messageRecord('w2', 'mixed', { imapFolder: 'Work', imapUid: 2, messageIdHeader: 'b@x', date: 20 }),
      messageRecord('i1', 'mixed', { imapFolder: 'INBOX', imapUid: 1, messageIdHeader: 'b@x', date: 5 }),
      messageRecord('i2', 'mixed', { imapFolder: 'INBOX', imapUid: 2, messageIdHeader: null, date: 30 }),
      messageRecord('o1', 'other', { imapFolder: 'Workshop', imapUid: 1, messageIdHeader: 'c@x', date: 1 }),
      messageRecord('p1', 'p1', { imapFolder: 'INBOX', imapUid: 3 }),
    ];
    await upsertThread(threadRecord('p1'), db);
    await upsertMessages(rows, db);
    await upsertAttachments([attachment('att-w1', 'w1')], db);
  });

  it('thread ids by Message-ID, each stored copy with its date', async () => {
    const found = await getThreadIdsByMessageIds('acc', ['b@x', 'c@x', 'nowhere@x'], db);
    expect(found.sort((a, b) => a.date - b.date)).toEqual([
      { message_id_header: 'c@x', thread_id: 'other', date: 1 },
      { message_id_header: 'b@x', thread_id: 'mixed', date: 5 },
      { message_id_header: 'b@x', thread_id: 'mixed', date: 20 },
    ]);
  });

  it('a conversation counts each Message-ID once, and a message without one by itself', async () => {
    expect(await countThreadMessages('acc', 'mixed', db)).toBe(2);
    expect(await countThreadMessages('acc', 'nothing', db)).toBe(0);
  });

  it('messages still on a placeholder of their own id', async () => {
    expect(await getMessagesOnPlaceholderThreads('acc', ['p1', 'w1', 'gone'], db)).toEqual([
      { id: 'p1', imap_folder: 'INBOX', imap_uid: 3 },
    ]);
  });

  it("a folder's reset takes its mail and the conversations it alone held, and nothing of a folder with a longer name", async () => {
    await upsertFolderSyncState({ account_id: 'acc', folder_path: 'Work', uidvalidity: 1, last_uid: 2, modseq: null, last_sync_at: 0 }, db);
    await upsertFolderSyncState({ account_id: 'acc', folder_path: 'INBOX', uidvalidity: 1, last_uid: 3, modseq: null, last_sync_at: 0 }, db);
    await deleteThreadsOnlyInFolder('acc', 'Work', db);
    await deleteFolderMessages('acc', 'Work', db);
    await deleteFolderSyncState('acc', 'Work', db);
    expect((await db.select<{ id: string }>('SELECT id FROM threads ORDER BY id')).map((r) => r.id)).toEqual([
      'mixed',
      'other',
      'p1',
    ]);
    expect((await db.select<{ id: string }>('SELECT id FROM messages ORDER BY id')).map((r) => r.id)).toEqual([
      'i1',
      'i2',
      'o1',
      'p1',
    ]);
    expect(await db.select('SELECT id FROM attachments')).toEqual([]);
    expect((await getFolderSyncStates('acc', db)).map((s) => s.folder_path)).toEqual(['INBOX']);
  });

  it('deleteThreadRows takes the threads named and their messages', async () => {
    await deleteThreadRows('acc', ['solo', 'p1', 'absent'], db);
    expect((await db.select<{ id: string }>('SELECT id FROM messages ORDER BY id')).map((r) => r.id)).toEqual([
      'i1',
      'i2',
      'o1',
      'w2',
    ]);
  });
});
