// Each mail action down every road that leads to it (thread toolbar and
// menu, keys, bulk bar, drop, queue replay) against the run's Dovecot, on a
// mailbox shaped like a user's: "Hello" received in INBOX with the user's
// reply in Sent and a reply draft in Drafts (one conversation), "Plan" in a
// second folder, and a Trash holding a conversation. After the action
// settles the store holds at least what the server holds, and the server
// changed only the messages the user meant.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setActionEnvironment, updateDraft } from '../../providers/emailActions';
import { clearAllProviders } from '../../providers/emailProvider';
import type { ImapConfig } from '../../providers/imap/imapCommands';
import { processPendingOperations } from '../../providers/queueProcessor';
import { useDovecot } from '../../providers/testing/dovecot';
import { storeServerState, threadState } from '../../providers/testing/mailboxPass';
import { insertImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { useThreadStore, type ThreadItem } from '../../store/threadStore';
import { labelIdOfView } from '../list/viewLabels';
import { archiveBy, deleteBy, moveBy, spamBy, wireRoads, type Road } from './testing/roads';

useStoreHost();
const dovecot = useDovecot();

const ACCOUNT = 'roads-imap';
let user: string;
let config: ImapConfig;
let online: boolean;
let restore: () => void;

// A reply stays in the conversation it answers.
const conversationOf = (subject: string | null) => `t-${(subject ?? '').replace(/^Re: /, '')}`;
const HELLO = conversationOf('Hello');
const OLD = conversationOf('Old');

const mail = (subject: string, from: string, id: string, inReplyTo?: string) =>
  `From: ${from}\nTo: other@example.org\nSubject: ${subject}\nMessage-ID: <${id}@example.org>\n` +
  (inReplyTo ? `In-Reply-To: <${inReplyTo}@example.org>\n` : '') +
  `\nBody of ${id}\n`;

const MAILBOX = [
  'Drafts Re: Hello',
  'INBOX Hello',
  'Sent Re: Hello',
  'Trash Old',
  'Trash Re: Old',
  'Work Plan',
];

beforeAll(async () => {
  await runMigrations(quietLog);
});
afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  clearAllProviders();
  user = dovecot().freshUser('roads');
  await dovecot().createFolders(user, ['Archive', 'Work']);
  const me = `Me <${user}@example.org>`;
  await dovecot().save(user, 'INBOX', mail('Hello', 'Sender <sender@example.org>', 'hello'));
  await dovecot().append(user, 'Sent', mail('Re: Hello', me, 'reply', 'hello'), { flags: ['\\Seen'] });
  await dovecot().append(user, 'Drafts', mail('Re: Hello', me, 'draft', 'reply'), { flags: ['\\Seen', '\\Draft'] });
  await dovecot().save(user, 'Work', mail('Plan', 'Boss <boss@example.org>', 'plan'));
  await dovecot().save(user, 'Trash', mail('Old', 'Sender <sender@example.org>', 'old'));
  await dovecot().append(user, 'Trash', mail('Re: Old', me, 'old-reply', 'old'), { flags: ['\\Seen'] });
  config = dovecot().imapConfig(user, 'secret');
  await insertImapAccount({
    id: ACCOUNT, email: `${user}@example.org`, displayName: null, avatarUrl: null, imapHost: '127.0.0.1',
    imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: 1, smtpSecurity: 'none',
    imapUsername: user, authMethod: 'password', password: 'secret', acceptInvalidCerts: false,
  });
  await storeServerState(ACCOUNT, config, conversationOf);
  online = true;
  wireRoads();
  restore = setActionEnvironment({ isOnline: () => online, triggerSync: async () => {}, setPendingOpsCount: () => {}, notify: () => {} });
});

afterEach(() => restore());

// The view the user acts in, as the frame tells the executor, with the
// thread listed there.
function inView(view: string, threadId: string): void {
  setActionEnvironment({ shownLabel: () => labelIdOfView(view), currentThreadId: () => threadId });
  const item = { id: threadId, accountId: ACCOUNT, labelIds: [] } as unknown as ThreadItem;
  useThreadStore.getState().setThreads([item]);
}

// "folder subject" per message, sorted.
async function serverState(): Promise<string[]> {
  const out = await dovecot().doveadm(['-f', 'tab', 'fetch', '-u', user, 'mailbox hdr.subject', 'ALL']);
  return out
    .trim()
    .split('\n')
    .slice(1)
    .filter((line) => line !== '')
    .map((line) => line.split('\t').join(' ').trim())
    .sort();
}

async function storeState(): Promise<string[]> {
  const rows = await (await getDb()).select<{ imap_folder: string; subject: string }>(
    'SELECT imap_folder, subject FROM messages WHERE account_id = $1',
    [ACCOUNT],
  );
  return rows.map((r) => `${r.imap_folder} ${r.subject}`).sort();
}

// The rule every case ends with: nothing the server holds is missing here.
async function storeHoldsTheServer(): Promise<void> {
  const stored = await storeState();
  for (const line of await serverState()) {
    const at = stored.indexOf(line);
    expect(at, `the store lost "${line}"`).toBeGreaterThanOrEqual(0);
    stored.splice(at, 1);
  }
}

const without = (...lines: string[]) => MAILBOX.filter((l) => !lines.includes(l));

describe('archive, spam and move take the shown folder\'s copies, never Sent or Drafts', () => {
  it.each<Road>(['toolbar', 'keys', 'bulk'])('archive from the inbox by %s', async (road) => {
    inView('inbox', HELLO);
    await archiveBy(road, 'inbox', ACCOUNT, HELLO);
    expect(await serverState()).toEqual(['Archive Hello', ...without('INBOX Hello')].sort());
    // The moved copy's new id is the next pass's to store.
    expect(await storeState()).toEqual(without('INBOX Hello'));
  });

  it.each<Road>(['toolbar', 'keys', 'bulk', 'drop'])('report spam from the inbox by %s', async (road) => {
    inView('inbox', HELLO);
    await spamBy(road, 'inbox', ACCOUNT, HELLO);
    expect(await serverState()).toEqual(['Junk Hello', ...without('INBOX Hello')].sort());
    expect(await storeState()).toEqual(without('INBOX Hello'));
  });

  it.each<'toolbar' | 'drop'>(['toolbar', 'drop'])('move from the inbox to Work by %s', async (road) => {
    inView('inbox', HELLO);
    await moveBy(road, 'inbox', ACCOUNT, HELLO, { type: 'label', id: 'folder-Work', label: 'Work' });
    expect(await serverState()).toEqual(['Work Hello', ...without('INBOX Hello')].sort());
    expect(await storeState()).toEqual(without('INBOX Hello'));
  });
});

describe('a drop onto Starred', () => {
  it('flags the messages and keeps the inbox label and the list entry while the server keeps INBOX', async () => {
    inView('inbox', HELLO);
    const { applyThreadDrop } = await import('../dnd/applyDrop');
    expect(await applyThreadDrop(ACCOUNT, 'starred', 'inbox', [HELLO])).toEqual([]);
    const flagged = await dovecot().doveadm(['-f', 'tab', 'fetch', '-u', user, 'flags', 'mailbox', 'INBOX']);
    expect(flagged).toContain('\\Flagged');
    expect(await serverState()).toEqual(MAILBOX);
    expect((await threadState(ACCOUNT, HELLO)).labels).toContain('INBOX');
    expect(useThreadStore.getState().threads.map((t) => t.id)).toEqual([HELLO]);
  });
});

describe('delete in Drafts takes the draft alone', () => {
  it.each<Road>(['toolbar', 'keys'])('by %s', async (road) => {
    inView('drafts', HELLO);
    await deleteBy(road, 'drafts', ACCOUNT, HELLO);
    expect(await serverState()).toEqual(without('Drafts Re: Hello'));
    expect(await storeState()).toEqual(without('Drafts Re: Hello'));
    expect((await threadState(ACCOUNT, HELLO)).labels).not.toContain('DRAFT');
  });

  // Other programs save drafts without the \Draft flag; the stored
  // Message-ID still shows the UID holds the same message.
  const unflagDrafts = () => dovecot().doveadm(['flags', 'remove', '-u', user, '\\Draft', 'mailbox', 'Drafts', 'ALL']);

  it('a draft saved without the draft flag goes from the server too', async () => {
    await unflagDrafts();
    inView('drafts', HELLO);
    await deleteBy('keys', 'drafts', ACCOUNT, HELLO);
    expect(await serverState()).toEqual(without('Drafts Re: Hello'));
    expect(await storeState()).toEqual(without('Drafts Re: Hello'));
  });

  it('a UID that holds neither a draft nor the stored message is left, and its row stays', async () => {
    await unflagDrafts();
    await (await getDb()).execute(
      "UPDATE messages SET message_id_header = '<elsewhere@example.org>' WHERE account_id = $1 AND imap_folder = 'Drafts'",
      [ACCOUNT],
    );
    inView('drafts', HELLO);
    await deleteBy('keys', 'drafts', ACCOUNT, HELLO).catch(() => undefined);
    expect(await serverState()).toEqual(MAILBOX);
    await storeHoldsTheServer();
  });
});

// The account's server out of reach (nothing listens on port 1) and back.
async function serverAt(port: number): Promise<void> {
  await (await getDb()).execute('UPDATE accounts SET imap_port = $2 WHERE id = $1', [ACCOUNT, port]);
  clearAllProviders();
}

// Delete for good in Trash: the same outcome by every road, for every answer
// of the server. An unreachable server leaves the action in the queue with
// the local copy kept; the replay then finishes it.
describe('delete for good in Trash', () => {
  type Answer = 'ok' | 'connection refused';
  const cases: [Road, Answer][] = [];
  for (const road of ['toolbar', 'keys', 'bulk'] as Road[]) for (const answer of ['ok', 'connection refused'] as Answer[]) cases.push([road, answer]);

  it.each(cases)('by %s, server answer %s', async (road, answer) => {
    inView('trash', OLD);
    if (answer === 'connection refused') await serverAt(1);
    await deleteBy(road, 'trash', ACCOUNT, OLD);
    await serverAt(dovecot().port('none'));
    const gone = without('Trash Old', 'Trash Re: Old');
    if (answer === 'ok') {
      expect(await serverState()).toEqual(gone);
      expect(await storeState()).toEqual(gone);
      return;
    }
    expect(await serverState()).toEqual(MAILBOX);
    await storeHoldsTheServer();
    const queued = await (await getDb()).select<{ operation_type: string }>(
      'SELECT operation_type FROM pending_operations WHERE account_id = $1',
      [ACCOUNT],
    );
    expect(queued.map((q) => q.operation_type)).toEqual(['permanentDelete']);
    await processPendingOperations();
    expect(await serverState()).toEqual(gone);
    expect(await storeState()).toEqual(gone);
    expect((await threadState(ACCOUNT, OLD)).thread).toBeNull();
  });

  it('offline, then the replay', async () => {
    inView('trash', OLD);
    online = false;
    await deleteBy('toolbar', 'trash', ACCOUNT, OLD);
    expect(await storeState()).toEqual(MAILBOX);
    online = true;
    await processPendingOperations();
    expect(await serverState()).toEqual(without('Trash Old', 'Trash Re: Old'));
    expect(await storeState()).toEqual(without('Trash Old', 'Trash Re: Old'));
  });
});

describe('a draft saved again', () => {
  it('keeps the previous copy on the server when the new one cannot be stored', async () => {
    const [{ id: draftId }] = await (await getDb()).select<{ id: string }>(
      "SELECT id FROM messages WHERE account_id = $1 AND imap_folder = 'Drafts'",
      [ACCOUNT],
    );
    // A drafts folder the server cannot have (a missing one it would be asked
    // to create): the append is refused.
    await (await getDb()).execute("UPDATE labels SET imap_folder_path = 'a//b' WHERE account_id = $1 AND id = 'DRAFT'", [ACCOUNT]);
    const raw = Buffer.from(mail('Re: Hello', 'me@example.org', 'draft-2', 'reply')).toString('base64url');
    const result = await updateDraft(ACCOUNT, draftId, raw, HELLO);
    expect(result.success).toBe(false);
    expect(await serverState()).toEqual(MAILBOX);
  });
});
