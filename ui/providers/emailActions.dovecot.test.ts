// Mail actions through the executor against the run's Dovecot, each result
// read back with doveadm, and the store compared with the server after the
// next pass: every message stored once, in the folder and with the flags the
// server has.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { insertImapAccount } from '../store/accounts';
import { runMigrations } from '../store/index';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { useThreadStore } from '../store/threadStore';
import {
  addThreadLabel,
  archiveThread,
  markThreadRead,
  moveThread,
  permanentDeleteThread,
  removeThreadLabel,
  setActionEnvironment,
  spamThread,
  starThread,
  trashThread,
  type EmailActionResult,
} from './emailActions';
import { clearAllProviders } from './emailProvider';
import type { ImapConfig } from './imap/imapCommands';
import { useDovecot } from './testing/dovecot';
import { storedMessages, storeServerState, threadIdOf, threadState } from './testing/mailboxPass';

useStoreHost();
const dovecot = useDovecot();

const ACCOUNT = 'act-acc';
let user: string;
let config: ImapConfig;
let syncRequests: string[][];
let restoreEnvironment: () => void;

beforeAll(async () => {
  await runMigrations(quietLog);
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  clearAllProviders();
  user = dovecot().freshUser('actions');
  await dovecot().createFolders(user, ['Archive', 'Work']);
  config = dovecot().imapConfig(user, 'secret');
  await insertImapAccount({
    id: ACCOUNT, email: `${user}@example.org`, displayName: null, avatarUrl: null, imapHost: '127.0.0.1',
    imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: 1, smtpSecurity: 'none',
    imapUsername: user, authMethod: 'password', password: 'secret', acceptInvalidCerts: false,
  });
  syncRequests = [];
  restoreEnvironment = setActionEnvironment({
    isOnline: () => true,
    triggerSync: async (ids) => void syncRequests.push(ids),
  });
  useThreadStore.getState().setThreads([]);
});

afterEach(() => restoreEnvironment());
afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
});

const message = (subject: string) =>
  `From: Sender <sender@example.org>\nTo: ${'me'}@example.org\nSubject: ${subject}\nMessage-ID: <${subject}@example.org>\n\nBody of ${subject}\n`;

// "folder subject flags" per message, sorted; \Recent left out.
async function serverState(): Promise<string[]> {
  const out = await dovecot().doveadm(['-f', 'tab', 'fetch', '-u', user, 'mailbox hdr.subject flags', 'ALL']);
  return out
    .trim()
    .split('\n')
    .slice(1)
    .filter((line) => line !== '')
    .map((line) => {
      const [mailbox, subject, flags] = line.split('\t');
      const kept = (flags ?? '').split(' ').filter((f) => f !== '' && f !== '\\Recent').sort();
      return `${mailbox} ${subject} ${kept.join(' ')}`.trim();
    })
    .sort();
}

// The store as the server would have it: each message once, folder and flags.
async function storeState(): Promise<string[]> {
  const db = await getDb();
  const rows = await db.select<{ imap_folder: string; subject: string; is_read: number; is_starred: number }>(
    'SELECT imap_folder, subject, is_read, is_starred FROM messages WHERE account_id = $1',
    [ACCOUNT],
  );
  return rows
    .map((r) => `${r.imap_folder} ${r.subject} ${[r.is_starred ? '\\Flagged' : '', r.is_read ? '\\Seen' : ''].filter(Boolean).join(' ')}`.trim())
    .sort();
}

async function seed(...subjects: string[]): Promise<void> {
  for (const s of subjects) await dovecot().save(user, 'INBOX', message(s));
  await storeServerState(ACCOUNT, config);
}

async function afterNextPass(): Promise<void> {
  await storeServerState(ACCOUNT, config);
  expect(await storeState()).toEqual(await serverState());
}

const ok = (result: EmailActionResult) => expect(result).toEqual({ success: true });

describe('actions reach the server and the store follows it', () => {
  it('archive moves the conversation out of INBOX and drops the rows of the old ids', async () => {
    await seed('a1');
    ok(await archiveThread(ACCOUNT, threadIdOf('a1'), []));
    expect(await serverState()).toEqual(['Archive a1']);
    expect(await storedMessages(ACCOUNT)).toEqual([]);
    expect((await threadState(ACCOUNT, threadIdOf('a1'))).labels).toEqual(['UNREAD', 'archive']);
    expect(syncRequests).toEqual([[ACCOUNT]]);
    await afterNextPass();
  });

  it('trash, spam and back to the inbox', async () => {
    await seed('t1', 's1');
    ok(await trashThread(ACCOUNT, threadIdOf('t1'), []));
    ok(await spamThread(ACCOUNT, threadIdOf('s1'), [], true));
    expect(await serverState()).toEqual(['Junk s1', 'Trash t1']);
    await afterNextPass();
    expect((await threadState(ACCOUNT, threadIdOf('s1'))).labels).toEqual(['SPAM', 'UNREAD']);
    ok(await spamThread(ACCOUNT, threadIdOf('s1'), [], false));
    expect(await serverState()).toEqual(['INBOX s1', 'Trash t1']);
    await afterNextPass();
    expect((await threadState(ACCOUNT, threadIdOf('s1'))).labels).toEqual(['INBOX', 'UNREAD']);
  });

  it('read, unread and star set and clear the flags in every folder of the conversation', async () => {
    await seed('r1');
    ok(await markThreadRead(ACCOUNT, threadIdOf('r1'), [], true));
    expect(await serverState()).toEqual(['INBOX r1 \\Seen']);
    ok(await starThread(ACCOUNT, threadIdOf('r1'), [], true));
    expect(await serverState()).toEqual(['INBOX r1 \\Flagged \\Seen']);
    ok(await markThreadRead(ACCOUNT, threadIdOf('r1'), [], false));
    expect(await serverState()).toEqual(['INBOX r1 \\Flagged']);
    expect(await threadState(ACCOUNT, threadIdOf('r1'))).toEqual({
      thread: { is_read: 0, is_starred: 1 },
      labels: ['INBOX', 'STARRED', 'UNREAD'],
    });
    expect(syncRequests).toEqual([]);
    await afterNextPass();
  });

  it('move to a user folder trades the labels', async () => {
    await seed('m1');
    ok(await moveThread(ACCOUNT, threadIdOf('m1'), [], 'Work'));
    expect(await serverState()).toEqual(['Work m1']);
    expect((await threadState(ACCOUNT, threadIdOf('m1'))).labels).toEqual(['UNREAD', 'folder-Work']);
    await afterNextPass();
  });

  it('a drop onto Trash (add TRASH, remove INBOX) moves the messages on the server', async () => {
    await seed('d1');
    ok(await addThreadLabel(ACCOUNT, threadIdOf('d1'), 'TRASH'));
    ok(await removeThreadLabel(ACCOUNT, threadIdOf('d1'), 'INBOX'));
    expect(await serverState()).toEqual(['Trash d1']);
    await afterNextPass();
    expect((await threadState(ACCOUNT, threadIdOf('d1'))).labels).toEqual(['TRASH', 'UNREAD']);
  });

  it('a drop onto a user folder moves, adding STARRED stars, a plain label stays local', async () => {
    await seed('l1');
    ok(await addThreadLabel(ACCOUNT, threadIdOf('l1'), 'STARRED'));
    expect(await serverState()).toEqual(['INBOX l1 \\Flagged']);
    ok(await addThreadLabel(ACCOUNT, threadIdOf('l1'), 'folder-Work'));
    expect(await serverState()).toEqual(['Work l1 \\Flagged']);
    ok(await addThreadLabel(ACCOUNT, threadIdOf('l1'), 'my-own-label'));
    expect(await serverState()).toEqual(['Work l1 \\Flagged']);
    expect((await threadState(ACCOUNT, threadIdOf('l1'))).labels).toContain('my-own-label');
  });

  it('permanent delete removes the messages from the server, then the conversation locally', async () => {
    await seed('p1', 'p2');
    ok(await permanentDeleteThread(ACCOUNT, threadIdOf('p1'), []));
    expect(await serverState()).toEqual(['INBOX p2']);
    expect(await threadState(ACCOUNT, threadIdOf('p1'))).toEqual({ thread: null, labels: [] });
    await afterNextPass();
  });
});

describe('a refused action', () => {
  // A missing folder is created by the move; a name the server refuses
  // outright is a refusal.
  it('a move to a name the server refuses fails with the native text and leaves labels and flags as they were', async () => {
    await seed('x1');
    await markThreadRead(ACCOUNT, threadIdOf('x1'), [], true);
    const before = await threadState(ACCOUNT, threadIdOf('x1'));
    const result = await moveThread(ACCOUNT, threadIdOf('x1'), [], 'a//b');
    expect(result.success).toBe(false);
    expect(result.error).toMatch(/^UID COPY failed: no response: /);
    expect(await threadState(ACCOUNT, threadIdOf('x1'))).toEqual(before);
    expect(await serverState()).toEqual(['INBOX x1 \\Seen']);
    expect((await storedMessages(ACCOUNT)).map((m) => m.subject)).toEqual(['x1']);
  });

  it('a refused archive puts the INBOX label back', async () => {
    await seed('y1');
    // A role folder name the server refuses.
    await (await getDb()).execute("UPDATE labels SET imap_folder_path = 'a//b' WHERE account_id = $1 AND id = 'archive'", [ACCOUNT]);
    const result = await archiveThread(ACCOUNT, threadIdOf('y1'), []);
    expect(result.success).toBe(false);
    expect((await threadState(ACCOUNT, threadIdOf('y1'))).labels).toEqual(['INBOX', 'UNREAD']);
  });

  it('a refused permanent delete keeps the conversation', async () => {
    await seed('z1');
    // The stored id names a folder the server does not have.
    await (await getDb()).execute(
      `UPDATE messages SET id = 'imap-${ACCOUNT}-Gone-1' WHERE account_id = $1`,
      [ACCOUNT],
    );
    const result = await permanentDeleteThread(ACCOUNT, threadIdOf('z1'), []);
    expect(result.success).toBe(false);
    expect(result.error).toMatch(/^SELECT Gone failed: /);
    expect((await threadState(ACCOUNT, threadIdOf('z1'))).thread).not.toBeNull();
  });
});
