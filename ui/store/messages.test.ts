import { beforeEach, describe, expect, it } from 'vitest';
import {
  getAccountAttachments,
  getAttachmentSenderCounts,
  getMessagesForThread,
  getTextSamplesFromSender,
  reassignMessagesToThread,
  upsertAttachment,
  upsertMessage,
  type AttachmentRecord,
} from './messages';
import { migratedAccess, useStoreHost } from './testing/host';
import { messageRecord, seedAccount, threadRecord } from './testing/mail';
import { upsertLabel } from './labels';
import { setThreadLabels, upsertThread } from './threads';
import type { SqlHandle, SqlValue } from './types';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
  await seedAccount(db);
  await upsertThread(threadRecord('t1'), db);
  await upsertThread(threadRecord('t2'), db);
});

const row = async (id: string) => (await db.select<Record<string, unknown>>('SELECT * FROM messages WHERE id = $1', [id]))[0];

const attachment = (id: string, overrides: Partial<AttachmentRecord> = {}): AttachmentRecord => ({
  id, messageId: 'm1', accountId: 'acc', filename: `${id}.pdf`, mimeType: 'application/pdf', size: 10,
  gmailAttachmentId: null, contentId: null, isInline: false, ...overrides,
});

describe('upsertMessage', () => {
  it('a header-only refresh keeps bodies, headers and IMAP columns, and never moves the thread', async () => {
    await upsertMessage(
      messageRecord('m1', 't1', {
        bodyHtml: '<p>hi</p>', bodyText: 'hi', messageIdHeader: '<a@x>', imapUid: 42, imapFolder: 'INBOX', authResults: 'pass',
      }),
      db,
    );
    await upsertMessage(messageRecord('m1', 't2', { subject: 'Re-read', isRead: true }), db);
    expect(await row('m1')).toMatchObject({
      thread_id: 't1', subject: 'Re-read', is_read: 1, body_html: '<p>hi</p>', body_text: 'hi', body_cached: 1,
      message_id_header: '<a@x>', imap_uid: 42, imap_folder: 'INBOX', auth_results: null,
    });
    await reassignMessagesToThread('acc', ['m1'], 't2', db);
    expect((await getMessagesForThread('acc', 't2', db)).map((m) => m.id)).toEqual(['m1']);
  });

  it('marks the body cached only with an HTML body', async () => {
    await upsertMessage(messageRecord('m1', 't1', { bodyText: 'text only' }), db);
    expect((await row('m1')).body_cached).toBe(0);
    await upsertMessage(messageRecord('m1', 't1', { bodyHtml: '<b>x</b>' }), db);
    expect(await row('m1')).toMatchObject({ body_cached: 1, body_text: 'text only' });
  });

  it('lists a thread oldest first', async () => {
    for (const [id, date] of [['b', 2], ['a', 3], ['c', 1]] as const) {
      await upsertMessage(messageRecord(id, 't1', { date }), db);
    }
    expect((await getMessagesForThread('acc', 't1', db)).map((m) => m.id)).toEqual(['c', 'b', 'a']);
  });
});

describe('reassignMessagesToThread', () => {
  it('moves 1,201 messages in statements of 500, 500 and 201 ids', async () => {
    const ids = Array.from({ length: 1201 }, (_, i) => `m${i}`);
    const values = ids.flatMap((id) => [id]);
    for (let i = 0; i < ids.length; i += 400) {
      const chunk = ids.slice(i, i + 400);
      await db.execute(
        `INSERT INTO messages (id, account_id, thread_id, date) VALUES ${chunk.map((_, k) => `($${k + 1}, 'acc', 't1', 1)`).join(', ')}`,
        chunk,
      );
    }
    const sent: number[] = [];
    const recording: SqlHandle = {
      select: (q, v) => db.select(q, v),
      execute: (q, v?: readonly SqlValue[]) => (sent.push((v ?? []).length - 2), db.execute(q, v)),
    };
    await reassignMessagesToThread('acc', values, 't2', recording);
    expect(sent).toEqual([500, 500, 201]);
    expect((await getMessagesForThread('acc', 't2', db)).length).toBe(1201);
  });
});

describe('getTextSamplesFromSender', () => {
  const long = 'x'.repeat(51);
  beforeEach(async () => {
    await upsertLabel({ id: 'SENT', accountId: 'acc', name: 'Sent', type: 'system', imapFolderPath: 'Sent Items', imapSpecialUse: '\\Sent' }, db);
    await upsertThread(threadRecord('hosted-sent'), db);
    await setThreadLabels('acc', 'hosted-sent', ['SENT'], db);
    await upsertThread(threadRecord('hosted-inbox'), db);
    await setThreadLabels('acc', 'hosted-inbox', ['INBOX'], db);
  });

  it('takes the user\'s mail of the Sent folder only, newest first, in any letter case, skipping short bodies', async () => {
    const rows: [string, string, Partial<Parameters<typeof messageRecord>[2]>][] = [
      ['imap old', 't1', { fromAddress: 'Me@Example.org', imapFolder: 'Sent Items', date: 1 }],
      ['imap new', 't1', { fromAddress: 'me@example.org', imapFolder: 'Sent Items', date: 2 }],
      ['imap short', 't1', { fromAddress: 'me@example.org', imapFolder: 'Sent Items', bodyText: 'x'.repeat(50), date: 3 }],
      ['imap other sender', 't1', { fromAddress: 'you@example.org', imapFolder: 'Sent Items', date: 4 }],
      // Mail that names the user as its sender and arrived in the inbox.
      ['imap spoofed', 't1', { fromAddress: 'me@example.org', imapFolder: 'INBOX', date: 5 }],
      ['hosted sent', 'hosted-sent', { fromAddress: 'me@example.org', date: 6 }],
      ['hosted spoofed', 'hosted-inbox', { fromAddress: 'me@example.org', date: 7 }],
    ];
    for (const [id, thread, over] of rows) await upsertMessage(messageRecord(id, thread, { bodyText: long, ...over }), db);
    expect((await getTextSamplesFromSender('acc', 'ME@example.ORG', 15, db)).map((m) => m.id)).toEqual(['hosted sent', 'imap new', 'imap old']);
  });
});

describe('attachments', () => {
  beforeEach(async () => {
    await upsertMessage(messageRecord('m1', 't1', { date: 1, fromAddress: 'a@x', fromName: 'A' }), db);
    await upsertMessage(messageRecord('m2', 't1', { date: 2, fromAddress: 'b@x' }), db);
  });

  it('keep their cache columns when stored again', async () => {
    await upsertAttachment(attachment('m1_p1'), db);
    await db.execute("UPDATE attachments SET local_path = 'attachment_cache/x', cached_at = 5, cache_size = 10", []);
    await upsertAttachment(attachment('m1_p1', { filename: 'renamed.pdf', size: 11 }), db);
    expect((await db.select('SELECT filename, size, local_path, cached_at, cache_size FROM attachments', []))[0]).toEqual({
      filename: 'renamed.pdf', size: 11, local_path: 'attachment_cache/x', cached_at: 5, cache_size: 10,
    });
  });

  it('the library lists named attachments newest first and counts them per sender', async () => {
    await upsertAttachment(attachment('m1_a'), db);
    await upsertAttachment(attachment('m1_noname', { filename: null }), db);
    await upsertAttachment(attachment('m1_empty', { filename: '' }), db);
    await upsertAttachment(attachment('m2_a', { messageId: 'm2' }), db);
    await upsertAttachment(attachment('m2_b', { messageId: 'm2' }), db);
    const library = await getAccountAttachments('acc', 200, 0, db);
    expect(library.map((a) => [a.id, a.date, a.thread_id])).toEqual([
      ['m2_a', 2, 't1'], ['m2_b', 2, 't1'], ['m1_a', 1, 't1'],
    ].sort((x, y) => (y[1] as number) - (x[1] as number)));
    expect(await getAttachmentSenderCounts('acc', db)).toEqual([
      { from_address: 'b@x', from_name: 'Sender', count: 2 },
      { from_address: 'a@x', from_name: 'A', count: 1 },
    ]);
  });

  it('the library pages the newest 200 of 250 while the sender counts count all 250', async () => {
    for (let i = 0; i < 250; i++) {
      await upsertMessage(messageRecord(`n${i}`, 't2', { date: 1000 + i, fromAddress: 'c@x', fromName: 'C' }), db);
      await upsertAttachment(attachment(`n${i}_a`, { messageId: `n${i}` }), db);
    }
    const library = await getAccountAttachments('acc', 200, 0, db);
    expect(library).toHaveLength(200);
    expect(library[0].id).toBe('n249_a');
    expect(library[199].id).toBe('n50_a');
    expect((await getAccountAttachments('acc', 200, 200, db)).map((a) => a.id).slice(0, 2)).toEqual(['n49_a', 'n48_a']);
    expect(await getAttachmentSenderCounts('acc', db)).toEqual([{ from_address: 'c@x', from_name: 'C', count: 250 }]);
  });
});
