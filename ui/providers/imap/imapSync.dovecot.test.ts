// Full and incremental passes against the run's Dovecot, each test on a
// mailbox of its own: what the store holds afterwards is compared with what
// doveadm says the server holds.
import { beforeAll, describe, expect, it } from 'vitest';
import { clearAccountHistoryId, getAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { setTransport } from '../../shell/invoke';
import { useQuietInstantSync } from '../testing/quietSync';
import type { SyncProgress } from '../mailTypes';
import { deleteOperation, enqueuePendingOperation } from '../offlineQueue';
import { useDovecot } from '../testing/dovecot';
import {
  addImapAccount,
  dbSelect,
  mail,
  mailDump,
  serverMail,
  serverStatus,
  storedMail,
} from '../testing/syncFixtures';
import { imapDeltaSync } from './imapDeltaSync';
import { imapInitialSync } from './imapSync';
import { makeImapThreadId } from './imapThreading';

const host = useStoreHost();
const dovecot = useDovecot();

const { logs, undo } = useQuietInstantSync();

beforeAll(() => runMigrations(quietLog));

// The native commands a piece of work calls, by name.
async function commandsOf(work: () => Promise<unknown>): Promise<string[]> {
  const calls: string[] = [];
  const testhost = host.host();
  const restore = setTransport({
    call(command, args) {
      calls.push(command);
      return testhost.call(command, args);
    },
  });
  try {
    await work();
  } finally {
    restore();
  }
  return calls.filter((c) => c.startsWith('imap_'));
}

const DAY = 86_400_000;
const daysAgo = (n: number) => new Date(Date.now() - n * DAY);

async function mailbox(label: string, folders: string[] = []): Promise<{ user: string; accountId: string }> {
  const user = dovecot().freshUser(label);
  if (folders.length > 0) await dovecot().createFolders(user, folders);
  return { user, accountId: await addImapAccount(dovecot(), user) };
}

const threadOf = async (accountId: string, folder: string, uid: number) =>
  (
    await dbSelect<{ thread_id: string }>(
      'SELECT thread_id FROM messages WHERE account_id = $1 AND imap_folder = $2 AND imap_uid = $3',
      [accountId, folder, uid],
    )
  )[0]?.thread_id;

const threadRow = async (accountId: string, threadId: string) =>
  (
    await dbSelect<{ subject: string; message_count: number; is_read: number; is_starred: number }>(
      'SELECT subject, message_count, is_read, is_starred FROM threads WHERE account_id = $1 AND id = $2',
      [accountId, threadId],
    )
  )[0];

const labelsOf = async (accountId: string, threadId: string) =>
  (
    await dbSelect<{ label_id: string }>(
      'SELECT label_id FROM thread_labels WHERE account_id = $1 AND thread_id = $2 ORDER BY label_id',
      [accountId, threadId],
    )
  ).map((r) => r.label_id);

const emptyThreads = async (accountId: string) =>
  dbSelect<{ id: string }>(
    `SELECT id FROM threads t WHERE account_id = $1
     AND NOT EXISTS (SELECT 1 FROM messages m WHERE m.account_id = t.account_id AND m.thread_id = t.id)`,
    [accountId],
  );

describe('the full pass', () => {
  it('stores what the server holds in the period, threads it, and records where each folder stands', async () => {
    const { user, accountId } = await mailbox('full', ['Sent', 'Archive']);
    const d = dovecot();
    await d.append(user, 'INBOX', mail({ messageId: 'old@x', subject: 'Ancient', date: daysAgo(400) }), {
      internalDate: daysAgo(400),
    });
    await d.append(user, 'INBOX', mail({ messageId: 'root@x', subject: 'Plans' }), { flags: ['\\Seen', '\\Flagged'] });
    await d.save(user, 'INBOX', mail({ messageId: 'other@x', subject: 'Lunch' }));
    await d.append(user, 'Sent', mail({ messageId: 'reply@x', subject: 'Re: Plans', references: '<root@x>' }), {
      flags: ['\\Seen'],
    });
    await d.save(user, 'Archive', mail({ messageId: 'kept@x', subject: 'Receipt' }));

    const progress: SyncProgress[] = [];
    expect(await imapInitialSync(accountId, 365, (p) => progress.push(p))).toEqual({ messages: [] });

    expect((await getAccount(accountId))!.history_id).toMatch(/^imap-synced-\d{13}$/);
    const server = await serverMail(d, user);
    expect(await storedMail(accountId)).toEqual(server.filter((m) => m.messageId !== 'old@x'));

    const states = await dbSelect<{ folder_path: string; uidvalidity: number; last_uid: number }>(
      'SELECT folder_path, uidvalidity, last_uid FROM folder_sync_state WHERE account_id = $1 ORDER BY folder_path',
      [accountId],
    );
    const status = (await serverStatus(d, user)).filter((s) => s.messages > 0);
    expect(states).toEqual(
      status
        .map((s) => ({ folder_path: s.folder, uidvalidity: s.uidvalidity, last_uid: s.uidnext - 1 }))
        .sort((a, b) => a.folder_path.localeCompare(b.folder_path)),
    );

    expect(await dbSelect('SELECT id FROM messages WHERE account_id = $1 AND thread_id = id', [accountId])).toEqual([]);
    expect(
      await dbSelect('SELECT t.id FROM threads t JOIN messages m ON m.account_id = t.account_id AND m.id = t.id WHERE t.account_id = $1', [
        accountId,
      ]),
    ).toEqual([]);
    expect(await emptyThreads(accountId)).toEqual([]);

    const conversation = await threadOf(accountId, 'INBOX', 2);
    expect(await threadOf(accountId, 'Sent', 1)).toBe(conversation);
    expect(await threadRow(accountId, conversation)).toEqual({
      subject: 'Plans',
      message_count: 2,
      is_read: 1,
      is_starred: 1,
    });
    expect(await labelsOf(accountId, conversation)).toEqual(['INBOX', 'SENT', 'STARRED']);

    const phases = progress.map((p) => p.phase).filter((p, i, all) => p !== all[i - 1]);
    expect(phases).toEqual(['folders', 'messages', 'threading', 'storing_threads', 'done']);
    expect(progress.at(-1)).toEqual({ phase: 'done', current: 4, total: 4 });
    expect(progress.filter((p) => p.phase === 'messages').map((p) => p.folder).sort()).toEqual(['Archive', 'INBOX', 'Sent']);
  });

  it('moves what was stored under an early guess into the conversation the whole batch makes', async () => {
    // Sent is read before INBOX: its "Plans" starts a conversation of its
    // own, and the older "Plans" found later in INBOX takes it over as the
    // root.
    const { user, accountId } = await mailbox('guess', ['Sent']);
    const d = dovecot();
    await d.save(user, 'Sent', mail({ messageId: 'late@x', subject: 'Plans', date: daysAgo(2) }));
    await d.save(user, 'Sent', mail({ messageId: 'reply@x', subject: 'Re: Plans', references: '<late@x>', date: daysAgo(1) }));
    await d.save(user, 'INBOX', mail({ messageId: 'early@x', subject: 'Plans', date: daysAgo(3) }));
    await imapInitialSync(accountId);
    expect(logs.filter((l) => l.startsWith('[imapSync] Folder ')).map((l) => l.split(':')[0])).toEqual([
      '[imapSync] Folder Sent',
      '[imapSync] Folder INBOX',
    ]);

    const conversation = makeImapThreadId('early@x');
    expect([await threadOf(accountId, 'Sent', 1), await threadOf(accountId, 'Sent', 2), await threadOf(accountId, 'INBOX', 1)]).toEqual([
      conversation,
      conversation,
      conversation,
    ]);
    expect(await threadRow(accountId, conversation)).toMatchObject({ subject: 'Plans', message_count: 3 });
    expect(await labelsOf(accountId, conversation)).toEqual(['INBOX', 'SENT', 'UNREAD']);
    expect(await dbSelect('SELECT id FROM threads WHERE account_id = $1', [accountId])).toEqual([{ id: conversation }]);
  });

  // Drafts are appended without \Seen: stored unread they would raise the
  // unread counts with the user's own text.
  it('a draft on the server is stored read, in both passes', async () => {
    const { user, accountId } = await mailbox('drafts');
    const d = dovecot();
    await d.append(user, 'Drafts', mail({ messageId: 'draft1@x', subject: 'Half written' }), { flags: ['\\Draft'] });
    await d.append(user, 'INBOX', mail({ messageId: 'new@x', subject: 'Unread news' }));
    await imapInitialSync(accountId, 365);
    const draft = await threadOf(accountId, 'Drafts', 1);
    expect(await threadRow(accountId, draft)).toMatchObject({ is_read: 1 });
    expect(await labelsOf(accountId, draft)).toEqual(['DRAFT']);
    const news = await threadOf(accountId, 'INBOX', 1);
    expect(await threadRow(accountId, news)).toMatchObject({ is_read: 0 });
    expect(await labelsOf(accountId, news)).toEqual(['INBOX', 'UNREAD']);

    await d.append(user, 'Drafts', mail({ messageId: 'draft2@x', subject: 'Another start' }), { flags: ['\\Draft'] });
    await imapDeltaSync(accountId, 365);
    const second = await threadOf(accountId, 'Drafts', 2);
    expect(second).toBeDefined();
    expect(await threadRow(accountId, second)).toMatchObject({ is_read: 1 });
    expect(await labelsOf(accountId, second)).toEqual(['DRAFT']);
    expect(await dbSelect('SELECT id FROM messages WHERE account_id = $1 AND imap_folder = $2 AND is_read = 0', [accountId, 'Drafts'])).toEqual([]);
  });

  it('an account whose mail all lies before the period is marked synchronised', async () => {
    const { user, accountId } = await mailbox('old-only');
    await dovecot().append(user, 'INBOX', mail({ subject: 'Old', date: daysAgo(40) }), { internalDate: daysAgo(40) });
    await imapInitialSync(accountId, 30);
    expect((await getAccount(accountId))!.history_id).toMatch(/^imap-synced-\d{13}$/);
    expect(await storedMail(accountId)).toEqual([]);
  });
});

describe('the incremental pass', () => {
  it('asks one delta check and fetches nothing when nothing changed', async () => {
    const { user, accountId } = await mailbox('idle', ['Sent', 'Parent/Child']);
    await dovecot().save(user, 'INBOX', mail({ subject: 'One' }));
    await dovecot().save(user, 'Parent/Child', mail({ subject: 'Nested' }));
    await imapInitialSync(accountId);
    const marked = (await getAccount(accountId))!.history_id;

    let result: unknown;
    const commands = await commandsOf(async () => {
      result = await imapDeltaSync(accountId);
    });
    expect(commands).toEqual(['imap_list_folders', 'imap_delta_check']);
    expect(result).toEqual({ messages: [] });
    expect((await getAccount(accountId))!.history_id).toBe(marked);
  });

  it('a reply that names its original only by In-Reply-To joins the stored conversation', async () => {
    const { user, accountId } = await mailbox('reply', ['Sent']);
    const d = dovecot();
    await d.append(user, 'Sent', mail({ messageId: 'asked@x', subject: 'Question' }), { flags: ['\\Seen'] });
    await d.append(user, 'INBOX', mail({ messageId: 'unrelated@x', subject: 'Unrelated' }), { flags: ['\\Seen'] });
    await d.append(user, 'INBOX', mail({ messageId: 'more@x', subject: 'Re: Question', references: '<asked@x>' }), {
      flags: ['\\Seen'],
    });
    await imapInitialSync(accountId);
    const conversation = await threadOf(accountId, 'Sent', 1);
    expect(await threadOf(accountId, 'INBOX', 2)).toBe(conversation);

    // Names only the conversation's second message, which alone would make
    // it a conversation of its own root.
    await d.save(user, 'INBOX', mail({ messageId: 'answer@x', subject: 'Something else', inReplyTo: 'more@x' }));
    const result = await imapDeltaSync(accountId);

    expect(result.messages.map((m) => [m.subject, m.threadId])).toEqual([['Something else', conversation]]);
    expect(await threadOf(accountId, 'INBOX', 3)).toBe(conversation);
    expect(await threadRow(accountId, conversation)).toEqual({
      subject: 'Question',
      message_count: 3,
      is_read: 0,
      is_starred: 0,
    });
    expect(await labelsOf(accountId, conversation)).toEqual(['INBOX', 'SENT', 'UNREAD']);
    expect(await storedMail(accountId)).toEqual(await serverMail(d, user));
  });

  it('a folder made since the full pass is read whole', async () => {
    const { user, accountId } = await mailbox('new-folder');
    await dovecot().save(user, 'INBOX', mail({ subject: 'First' }));
    await imapInitialSync(accountId);
    await dovecot().createFolders(user, ['Later']);
    await dovecot().save(user, 'Later', mail({ subject: 'Filed' }));
    await dovecot().save(user, 'Later', mail({ subject: 'Filed too' }));
    expect((await imapDeltaSync(accountId)).messages.map((m) => m.subject)).toEqual(['Filed', 'Filed too']);
    expect(await storedMail(accountId)).toEqual(await serverMail(dovecot(), user));
    expect(await commandsOf(() => imapDeltaSync(accountId))).toEqual(['imap_list_folders', 'imap_delta_check']);
  });

  const resets: [string, (user: string) => Promise<void>][] = [
    [
      'a new UIDVALIDITY on the same messages',
      async (user) => {
        const [work] = (await serverStatus(dovecot(), user)).filter((s) => s.folder === 'Work');
        await dovecot().doveadm(['mailbox', 'update', '-u', user, '--uid-validity', String(work.uidvalidity + 7), 'Work']);
      },
    ],
    [
      'the folder deleted and made again, another message at UID 1',
      async (user) => {
        await dovecot().doveadm(['mailbox', 'delete', '-u', user, 'Work']);
        await dovecot().createFolders(user, ['Work']);
        await dovecot().save(user, 'Work', mail({ messageId: 'newcomer@x', subject: 'Newcomer' }));
      },
    ],
    [
      'the index files removed and the folder resynchronised',
      async (user) => {
        const { rmSync, readdirSync } = await import('node:fs');
        const dir = `${dovecot().dir}/mail/${user}/Work`;
        for (const name of readdirSync(dir)) if (name.startsWith('dovecot')) rmSync(`${dir}/${name}`, { force: true });
        await dovecot().doveadm(['force-resync', '-u', user, 'Work']);
      },
    ],
  ];

  it.each(resets)('%s leaves no stale row', async (_name, reset) => {
    const { user, accountId } = await mailbox('reset', ['Work']);
    const d = dovecot();
    await d.save(user, 'INBOX', mail({ messageId: 'start@x', subject: 'Start' }));
    await d.save(user, 'Work', mail({ messageId: 'work1@x', subject: 'Only here' }));
    await d.save(user, 'Work', mail({ messageId: 'work2@x', subject: 'Re: Start', references: '<start@x>' }));
    await imapInitialSync(accountId);
    const before = (await serverStatus(d, user)).find((s) => s.folder === 'Work')!;

    await reset(user);
    expect((await serverStatus(d, user)).find((s) => s.folder === 'Work')!.uidvalidity).not.toBe(before.uidvalidity);
    await imapDeltaSync(accountId);

    expect(await storedMail(accountId)).toEqual(await serverMail(d, user));
    expect(await emptyThreads(accountId)).toEqual([]);
    const after = (await serverStatus(d, user)).find((s) => s.folder === 'Work')!;
    expect(
      await dbSelect('SELECT uidvalidity, last_uid FROM folder_sync_state WHERE account_id = $1 AND folder_path = $2', [
        accountId,
        'Work',
      ]),
    ).toEqual([{ uidvalidity: after.uidvalidity, last_uid: after.uidnext - 1 }]);
  });
});

describe('a second pass without change on the server', () => {
  it.each([
    ['incremental', imapDeltaSync],
    ['full', imapInitialSync],
  ])('(%s) leaves the mail tables as they were', async (_name, pass) => {
    const { user, accountId } = await mailbox('idempotent', ['Sent', 'Archive']);
    const d = dovecot();
    const withAttachment = [
      'Content-Type: multipart/mixed; boundary="b"',
      '',
      '--b',
      'Content-Type: text/plain',
      '',
      'See attached.',
      '--b',
      'Content-Type: application/octet-stream; name="a.bin"',
      'Content-Disposition: attachment; filename="a.bin"',
      'Content-Transfer-Encoding: base64',
      '',
      'AAECAw==',
      '--b--',
    ].join('\n');
    await d.append(user, 'INBOX', mail({ messageId: 'r@x', subject: 'Trip' }), { flags: ['\\Seen'] });
    await d.save(user, 'Sent', mail({ messageId: 's@x', subject: 'Re: Trip', inReplyTo: 'r@x' }));
    await d.save(user, 'Archive', mail({ messageId: 'r@x', subject: 'Trip' }));
    await d.save(user, 'INBOX', `${mail({ messageId: 'att@x', subject: 'File', body: '' }).trimEnd()}\nMIME-Version: 1.0\n${withAttachment}\n`);
    await d.save(user, 'INBOX', mail({ messageId: null, subject: 'No id' }));
    await imapInitialSync(accountId);
    const before = await mailDump(accountId);
    expect((before.attachments as unknown[]).length).toBe(1);

    await pass(accountId);
    expect(await mailDump(accountId)).toEqual(before);
  });
});

describe('conversations with pending local operations', () => {
  it.each([
    ['full', imapInitialSync],
    ['incremental', imapDeltaSync],
  ])('a %s pass leaves them alone, and a pass after the queue drained brings their new mail', async (_name, pass) => {
    const { user, accountId } = await mailbox('pending');
    const d = dovecot();
    await d.save(user, 'INBOX', mail({ messageId: 'topic@x', subject: 'Topic' }));
    await d.save(user, 'INBOX', mail({ messageId: 'free@x', subject: 'Free' }));
    await imapInitialSync(accountId);
    const conversation = await threadOf(accountId, 'INBOX', 1);
    const op = await enqueuePendingOperation(accountId, 'markRead', conversation, { read: true });

    await d.save(user, 'INBOX', mail({ messageId: 'follow@x', subject: 'Re: Topic', references: '<topic@x>' }));
    await d.save(user, 'INBOX', mail({ messageId: 'fresh@x', subject: 'Fresh' }));
    await pass(accountId);
    expect(logs).toContain(`[imapSync] Skipping thread ${conversation}: has 1 pending local ops`);
    expect((await storedMail(accountId)).map((m) => m.messageId)).not.toContain('follow@x');
    expect(await threadRow(accountId, conversation)).toMatchObject({ message_count: 1 });

    await deleteOperation(op);
    await imapDeltaSync(accountId);
    expect(await storedMail(accountId)).toEqual(await serverMail(d, user));
    expect(await threadRow(accountId, conversation)).toMatchObject({ message_count: 2 });
  });
});

describe('forced full pass', () => {
  it('after the history was cleared, brings flags changed on the server', async () => {
    const { user, accountId } = await mailbox('forced');
    await dovecot().save(user, 'INBOX', mail({ subject: 'Flag me' }));
    await imapInitialSync(accountId);
    await dovecot().doveadm(['flags', 'add', '-u', user, '\\Seen \\Flagged', 'mailbox', 'INBOX', '1']);
    await clearAccountHistoryId(accountId);
    await imapInitialSync(accountId);
    expect(await storedMail(accountId)).toEqual(await serverMail(dovecot(), user));
  });
});
