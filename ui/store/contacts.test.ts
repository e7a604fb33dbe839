import { beforeEach, describe, expect, it } from 'vitest';
import {
  getContactByEmail,
  getLatestAuthResults,
  getRecentAttachmentsFromSender,
  getRecentThreadsFromSender,
  getSameDomainContacts,
  getSenderStats,
  listContacts,
  searchContacts,
  setContactNotes,
  upsertContact,
} from './contacts';
import { deleteFolderSyncStates, getFolderSyncStates, upsertFolderSyncState } from './folderSyncState';
import { upsertAttachment, upsertMessage } from './messages';
import { migratedAccess, useStoreHost } from './testing/host';
import { messageRecord, seedAccount, threadRecord } from './testing/mail';
import { count } from './testing/seed';
import { upsertThread } from './threads';
import type { SqlHandle } from './types';

useStoreHost();

let db: SqlHandle;
beforeEach(async () => {
  db = await (await migratedAccess()).getDb();
  await seedAccount(db);
});

describe('the address book', () => {
  it('counts an address once however it is written, keeping a name a later count lacks', async () => {
    await upsertContact('  Jane.Doe@Corp.COM ', 'Jane Doe', db);
    await upsertContact('jane.doe@corp.com', null, db);
    expect(await count(db, 'contacts')).toBe(1);
    expect(await getContactByEmail('JANE.DOE@corp.com', db)).toMatchObject({
      email: 'jane.doe@corp.com', display_name: 'Jane Doe', frequency: 2,
    });
  });

  it('orders suggestions by frequency then name, matching address or name', async () => {
    for (const [email, name, times] of [['b@corp.com', 'Bea', 1], ['a@corp.com', 'Al', 1], ['z@home.org', 'Corporal', 3]] as const) {
      for (let i = 0; i < times; i++) await upsertContact(email, name, db);
    }
    expect((await searchContacts('CORP', 10, db)).map((c) => c.email)).toEqual(['z@home.org', 'a@corp.com', 'b@corp.com']);
    expect((await listContacts(2, 1, db)).map((c) => c.email)).toEqual(['a@corp.com', 'b@corp.com']);
  });

  it('empty notes clear to NULL', async () => {
    await upsertContact('a@corp.com', null, db);
    await setContactNotes('A@corp.com', 'met at the fair', db);
    expect((await getContactByEmail('a@corp.com', db))!.notes).toBe('met at the fair');
    await setContactNotes('a@corp.com', '', db);
    expect((await getContactByEmail('a@corp.com', db))!.notes).toBeNull();
  });

  it.each([
    ['a company address', 'me@corp.com', ['boss@corp.com', 'peer@corp.com']],
    ['a public webmail address', 'me@gmail.com', []],
    ['a text without "@"', 'corp.com', []],
  ])('same-domain contacts for %s', async (_, address, expected) => {
    for (const email of ['me@corp.com', 'peer@corp.com', 'boss@corp.com', 'boss@corp.com', 'x@notcorp.com', 'y@gmail.com']) {
      await upsertContact(email, null, db);
    }
    expect((await getSameDomainContacts(address, 5, db)).map((c) => c.email)).toEqual(expected);
  });
});

describe('the sender panel', () => {
  it('sums up a sender over any letter case, and nothing for an unknown one', async () => {
    await upsertThread(threadRecord('t1', { lastMessageAt: 30 }), db);
    await upsertThread(threadRecord('t2', { lastMessageAt: 20 }), db);
    await upsertMessage(messageRecord('m1', 't1', { fromAddress: 'Ann@Corp.com', date: 10, authResults: 'spf=pass' }), db);
    await upsertMessage(messageRecord('m2', 't1', { fromAddress: 'ann@corp.com', date: 30 }), db);
    await upsertMessage(messageRecord('m3', 't2', { fromAddress: 'ann@corp.com', date: 20, authResults: 'dkim=pass' }), db);
    await upsertAttachment(
      { id: 'm1_1', messageId: 'm1', accountId: 'acc', filename: 'a.pdf', mimeType: 'application/pdf', size: 5, gmailAttachmentId: null, contentId: null, isInline: false },
      db,
    );
    await upsertAttachment(
      { id: 'm1_2', messageId: 'm1', accountId: 'acc', filename: 'logo.png', mimeType: 'image/png', size: 5, gmailAttachmentId: null, contentId: 'c', isInline: true },
      db,
    );
    expect(await getSenderStats(' ANN@corp.com', db)).toEqual({ emailCount: 3, firstEmail: 10, lastEmail: 30 });
    expect(await getRecentThreadsFromSender('ann@corp.com', 5, db)).toEqual([
      { thread_id: 't1', subject: 'Subject t1', last_message_at: 30 },
      { thread_id: 't2', subject: 'Subject t2', last_message_at: 20 },
    ]);
    expect(await getRecentAttachmentsFromSender('ann@corp.com', 5, db)).toEqual([
      { filename: 'a.pdf', mime_type: 'application/pdf', size: 5, date: 10 },
    ]);
    expect(await getLatestAuthResults('ann@corp.com', db)).toBe('dkim=pass');
    expect(await getSenderStats('nobody@corp.com', db)).toEqual({ emailCount: 0, firstEmail: null, lastEmail: null });
    expect(await getLatestAuthResults('nobody@corp.com', db)).toBeNull();
  });
});

describe('folder sync state', () => {
  it('upserts one row per folder, lists by path and deletes one account only', async () => {
    await seedAccount(db, 'other');
    const state = (account_id: string, folder_path: string, last_uid: number) => ({
      account_id, folder_path, uidvalidity: 7, last_uid, modseq: null, last_sync_at: 100,
    });
    await upsertFolderSyncState(state('acc', 'Sent', 1), db);
    await upsertFolderSyncState(state('acc', 'INBOX', 1), db);
    await upsertFolderSyncState(state('acc', 'INBOX', 9), db);
    await upsertFolderSyncState(state('other', 'INBOX', 3), db);
    expect((await getFolderSyncStates('acc', db)).map((r) => [r.folder_path, r.last_uid])).toEqual([['INBOX', 9], ['Sent', 1]]);
    await deleteFolderSyncStates('acc', db);
    expect(await getFolderSyncStates('acc', db)).toEqual([]);
    expect(await getFolderSyncStates('other', db)).toHaveLength(1);
  });
});
