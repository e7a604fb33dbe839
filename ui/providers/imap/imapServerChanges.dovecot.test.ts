// Another client (doveadm) expunges, moves and flags mail of a synchronised
// account; the sync manager's own pass, ordinary or "Full resync", brings the
// store in line with the server: one row per message where the server has
// it, with its flags, and conversation rows that agree with their messages.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { runMigrations } from '../../store/index';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { useQuietInstantSync } from '../testing/quietSync';
import { deleteOperation, enqueuePendingOperation } from '../offlineQueue';
import { forceFullSync, resetSyncManagerForTests, triggerSync } from '../syncManager';
import { setImapSyncEngines } from '../syncEngines';
import { useDovecot } from '../testing/dovecot';
import { addImapAccount, dbSelect, mail, serverMail, storedMail } from '../testing/syncFixtures';
import { imapDeltaSync } from './imapDeltaSync';
import { imapInitialSync } from './imapSync';

useStoreHost();
const dovecot = useDovecot();

beforeAll(async () => {
  await runMigrations(quietLog);
  setImapSyncEngines({ imapInitialSync, imapDeltaSync });
});
beforeEach(() => resetSyncManagerForTests());
const { logs, undo } = useQuietInstantSync();

interface ThreadCheck {
  id: string;
  message_count: number;
  is_read: number;
  is_starred: number;
  labels: string[];
}

// Each conversation row as its messages say it should be, and as it is.
async function conversations(accountId: string): Promise<{ stored: ThreadCheck[]; expected: ThreadCheck[] }> {
  const threads = await dbSelect<Omit<ThreadCheck, 'labels'> & { labels: string | null }>(
    `SELECT t.id, t.message_count, t.is_read, t.is_starred,
       (SELECT group_concat(label_id, ' ') FROM (SELECT label_id FROM thread_labels l
          WHERE l.account_id = t.account_id AND l.thread_id = t.id ORDER BY label_id)) AS labels
     FROM threads t WHERE t.account_id = $1 ORDER BY t.id`,
    [accountId],
  );
  const messages = await dbSelect<{ thread_id: string; id: string; message_id_header: string | null; is_read: number; is_starred: number; imap_folder: string }>(
    'SELECT thread_id, id, message_id_header, is_read, is_starred, imap_folder FROM messages WHERE account_id = $1',
    [accountId],
  );
  const expected: ThreadCheck[] = [];
  for (const t of threads) {
    const members = messages.filter((m) => m.thread_id === t.id);
    const labels = new Set(members.map((m) => (m.imap_folder === 'INBOX' ? 'INBOX' : `folder-${m.imap_folder}`)));
    if (members.some((m) => m.is_read === 0)) labels.add('UNREAD');
    if (members.some((m) => m.is_starred === 1)) labels.add('STARRED');
    expected.push({
      id: t.id,
      message_count: new Set(members.map((m) => m.message_id_header ?? m.id)).size,
      is_read: members.every((m) => m.is_read === 1) ? 1 : 0,
      is_starred: members.some((m) => m.is_starred === 1) ? 1 : 0,
      labels: [...labels].sort(),
    });
  }
  const stored = threads.map((t) => ({
    ...t,
    labels: (t.labels ?? '').split(' ').filter((l) => l !== '' && (l === 'INBOX' || l === 'UNREAD' || l === 'STARRED' || l.startsWith('folder-'))),
  }));
  return { stored, expected };
}

// The inbox's unread conversations as the badge counts them (the account's
// share of countUnreadInboxThreads), and as the server's flags make them:
// conversations with a message in INBOX and an unread message.
async function unreadInboxConversations(accountId: string, user: string): Promise<{ stored: number; server: number }> {
  const [{ n }] = await dbSelect<{ n: number }>(
    `SELECT COUNT(*) AS n FROM threads t
     JOIN thread_labels tl ON tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX'
     WHERE t.account_id = $1 AND t.is_read = 0`,
    [accountId],
  );
  const server = await serverMail(dovecot(), user);
  const rows = await dbSelect<{ thread_id: string; message_id_header: string }>(
    'SELECT thread_id, message_id_header FROM messages WHERE account_id = $1',
    [accountId],
  );
  const threadOf = new Map(rows.map((r) => [r.message_id_header, r.thread_id]));
  const inInbox = new Set(server.filter((m) => m.folder === 'INBOX').map((m) => threadOf.get(m.messageId!)));
  const unread = new Set(server.filter((m) => !m.seen).map((m) => threadOf.get(m.messageId!)));
  return { stored: n, server: [...inInbox].filter((t) => unread.has(t)).length };
}

async function expectInLine(accountId: string, user: string): Promise<void> {
  expect(await storedMail(accountId)).toEqual(await serverMail(dovecot(), user));
  const { stored, expected } = await conversations(accountId);
  expect(stored).toEqual(expected);
  const badge = await unreadInboxConversations(accountId, user);
  expect(badge.stored).toBe(badge.server);
}

// Twenty messages, a few in conversations, two of them also filed in Filed.
async function synchronisedMailbox(label: string): Promise<{ user: string; accountId: string }> {
  const d = dovecot();
  const user = d.freshUser(label);
  await d.createFolders(user, ['Filed']);
  for (let n = 1; n <= 16; n++) {
    const reply = n % 4 === 0 ? { references: `<m${n - 1}@x>` } : {};
    await d.append(user, 'INBOX', mail({ messageId: `m${n}@x`, subject: `Mail ${n}`, ...reply }), {
      flags: n % 3 === 0 ? ['\\Seen'] : [],
    });
  }
  for (let n = 17; n <= 20; n++) await d.save(user, 'Filed', mail({ messageId: `m${n}@x`, subject: `Filed ${n}` }));
  const accountId = await addImapAccount(d, user);
  await triggerSync([accountId]);
  expect((await storedMail(accountId)).length).toBe(20);
  return { user, accountId };
}

const doveadm = (args: string[]) => dovecot().doveadm(args);

// Three expunged, two moved, two marked read, one unread, one starred.
async function anotherClientsChanges(user: string): Promise<void> {
  await doveadm(['expunge', '-u', user, 'mailbox', 'INBOX', 'uid', '1,5,13']);
  await doveadm(['expunge', '-u', user, 'mailbox', 'Filed', 'uid', '3']);
  await doveadm(['move', '-u', user, 'Filed', 'mailbox', 'INBOX', 'uid', '7,8']);
  await doveadm(['flags', 'add', '-u', user, '\\Seen', 'mailbox', 'INBOX', 'uid', '2,10']);
  await doveadm(['flags', 'remove', '-u', user, '\\Seen', 'mailbox', 'INBOX', 'uid', '9']);
  await doveadm(['flags', 'add', '-u', user, '\\Flagged', 'mailbox', 'INBOX', 'uid', '11']);
}

describe('changes made by another client', () => {
  it('one ordinary pass leaves the store equal to the server, and the next changes nothing', async () => {
    const { user, accountId } = await synchronisedMailbox('elsewhere');
    await anotherClientsChanges(user);
    await triggerSync([accountId]);
    await expectInLine(accountId, user);
    // A moved message is one row, its new copy, in the conversation it had.
    const moved = await dbSelect<{ imap_folder: string }>(
      "SELECT imap_folder FROM messages WHERE account_id = $1 AND message_id_header IN ('m7@x', 'm8@x')",
      [accountId],
    );
    expect(moved).toEqual([{ imap_folder: 'Filed' }, { imap_folder: 'Filed' }]);
    expect(logs.some((l) => l.includes('Server changes applied: 6 messages gone, 4 with new flags'))).toBe(true);

    const before = await dbSelect('SELECT * FROM messages WHERE account_id = $1 ORDER BY id', [accountId]);
    await triggerSync([accountId]);
    expect(await dbSelect('SELECT * FROM messages WHERE account_id = $1 ORDER BY id', [accountId])).toEqual(before);
  });

  it('"Full resync" leaves the store equal to the server as well', async () => {
    const { user, accountId } = await synchronisedMailbox('resync');
    await anotherClientsChanges(user);
    await forceFullSync([accountId]);
    await expectInLine(accountId, user);
  });

  it('the whole inbox expunged: its conversations go', async () => {
    const { user, accountId } = await synchronisedMailbox('emptied');
    await doveadm(['expunge', '-u', user, 'mailbox', 'INBOX', 'all']);
    await triggerSync([accountId]);
    await expectInLine(accountId, user);
    expect((await conversations(accountId)).stored.length).toBe(4);
  });
});

describe('conversations with queued local operations', () => {
  it('stay as the user left them until the queue has drained; the pass after it catches up', async () => {
    const { user, accountId } = await synchronisedMailbox('queued');
    const conversationOf = async (messageId: string) =>
      (
        await dbSelect<{ thread_id: string }>(
          'SELECT thread_id FROM messages WHERE account_id = $1 AND message_id_header = $2',
          [accountId, messageId],
        )
      )[0].thread_id;
    // Mail 3 and its reply mail 4 are one conversation.
    const queued = await conversationOf('m4@x');
    expect(await conversationOf('m3@x')).toBe(queued);
    const op = await enqueuePendingOperation(accountId, 'markRead', queued, { read: true });
    const rowsOf = (threadId: string) =>
      dbSelect('SELECT id, is_read, is_starred FROM messages WHERE account_id = $1 AND thread_id = $2 ORDER BY id', [
        accountId,
        threadId,
      ]);
    const threadOf = (threadId: string) =>
      dbSelect('SELECT * FROM threads WHERE account_id = $1 AND id = $2', [accountId, threadId]);
    const rowsBefore = await rowsOf(queued);
    const threadBefore = await threadOf(queued);

    await doveadm(['expunge', '-u', user, 'mailbox', 'INBOX', 'uid', '3']);
    await doveadm(['flags', 'add', '-u', user, '\\Flagged', 'mailbox', 'INBOX', 'uid', '4']);
    await doveadm(['flags', 'add', '-u', user, '\\Seen', 'mailbox', 'INBOX', 'uid', '2']);
    await triggerSync([accountId]);
    expect(await rowsOf(queued)).toEqual(rowsBefore);
    expect(await threadOf(queued)).toEqual(threadBefore);
    // Other conversations follow the server at once.
    expect((await storedMail(accountId)).find((m) => m.messageId === 'm2@x')?.seen).toBe(true);

    await deleteOperation(op);
    await triggerSync([accountId]);
    await expectInLine(accountId, user);
  });
});
