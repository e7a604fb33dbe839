// Sending and drafts of an IMAP account against the run's Dovecot and a test
// SMTP server: the local copy of a sent message in its conversation, the
// server's copy in Sent replacing it after the next pass, one draft copy
// however often it is saved.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { insertImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { createDraft, sendEmail, setActionEnvironment, updateDraft } from '../emailActions';
import { clearAllProviders } from '../emailProvider';
import { setImapSyncEngines } from '../syncEngines';
import { resetSyncManagerForTests, triggerSync } from '../syncManager';
import { useDovecot } from '../testing/dovecot';
import { useSmtpServer } from '../testing/smtpServer';
import { imapDeltaSync } from './imapDeltaSync';
import { imapInitialSync } from './imapSync';

useStoreHost();
const dovecot = useDovecot();
const smtp = useSmtpServer();

const ACCOUNT = 'send-acc';
let user: string;

const b64url = (text: string) => Buffer.from(text, 'utf8').toString('base64url');

beforeAll(async () => {
  await runMigrations(quietLog);
  setImapSyncEngines({ imapInitialSync, imapDeltaSync });
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  clearAllProviders();
  resetSyncManagerForTests();
  user = dovecot().freshUser('send');
  await insertImapAccount({
    id: ACCOUNT, email: `${user}@example.org`, displayName: 'Me', avatarUrl: null, imapHost: '127.0.0.1',
    imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: smtp().port,
    smtpSecurity: 'none', imapUsername: user, authMethod: 'password', password: 'secret', acceptInvalidCerts: false,
  });
  setActionEnvironment({ isOnline: () => true, triggerSync: async () => {} });
});

afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
});

async function folderSubjects(folder: string): Promise<string[]> {
  const out = await dovecot().doveadm(['-f', 'tab', 'fetch', '-u', user, 'hdr.subject', 'mailbox', folder, 'ALL']);
  return out.trim().split('\n').slice(1).filter((l) => l !== '');
}

const reply = (subject: string) =>
  [
    `From: Me <${user}@example.org>`,
    'To: Ann <ann@example.org>',
    `Subject: ${subject}`,
    `Message-ID: <reply-${subject}@example.org>`,
    '<original@example.org>'.replace(/^/, 'In-Reply-To: '),
    'References: <original@example.org>',
    'MIME-Version: 1.0',
    'Content-Type: multipart/alternative; boundary="b1"',
    '',
    '--b1',
    'Content-Type: text/plain; charset=utf-8',
    'Content-Transfer-Encoding: quoted-printable',
    '',
    'Caf=C3=A9 at noon',
    '--b1',
    'Content-Type: text/html; charset=utf-8',
    'Content-Transfer-Encoding: base64',
    '',
    Buffer.from('<p>Café at <b>noon</b></p>').toString('base64'),
    '--b1--',
    '',
  ].join('\r\n');

describe('sending', () => {
  it('a reply joins its conversation with SENT, reaches the SMTP server once and Sent once; after the next pass it is stored once', async () => {
    await dovecot().save(
      user,
      'INBOX',
      'From: Ann <ann@example.org>\nTo: me@example.org\nSubject: Lunch\nMessage-ID: <original@example.org>\n\nLunch?\n',
    );
    await triggerSync([ACCOUNT]);
    const db = await getDb();
    const [thread] = await db.select<{ id: string; message_count: number }>(
      'SELECT id, message_count FROM threads WHERE account_id = $1',
      [ACCOUNT],
    );
    expect(thread.message_count).toBe(1);
    const before = smtp().received().length;

    const result = await sendEmail(ACCOUNT, b64url(reply('Lunch')));
    expect(result.success).toBe(true);
    const sentId = (result.data as { id: string }).id;
    expect(sentId).toMatch(/^imap-sent-\d+-[0-9a-z]+$/);

    const received = smtp().received().slice(before);
    expect(received).toHaveLength(1);
    expect(received[0].rcpt_tos).toEqual(['ann@example.org']);

    const threads = await db.select<{ id: string; message_count: number }>(
      'SELECT id, message_count FROM threads WHERE account_id = $1',
      [ACCOUNT],
    );
    expect(threads).toEqual([{ id: thread.id, message_count: 2 }]);
    const labels = await db.select<{ label_id: string }>(
      'SELECT label_id FROM thread_labels WHERE account_id = $1 AND thread_id = $2 ORDER BY label_id',
      [ACCOUNT, thread.id],
    );
    expect(labels.map((l) => l.label_id)).toContain('SENT');
    const [local] = await db.select<{ body_html: string; body_text: string; snippet: string }>(
      'SELECT body_html, body_text, snippet FROM messages WHERE account_id = $1 AND id = $2',
      [ACCOUNT, sentId],
    );
    expect(local).toEqual({ body_html: '<p>Café at <b>noon</b></p>', body_text: 'Café at noon', snippet: 'Café at noon' });

    await vi.waitFor(async () => expect(await folderSubjects('Sent')).toEqual(['Lunch']), { timeout: 10_000, interval: 100 });

    await triggerSync([ACCOUNT]);
    const messages = await db.select<{ id: string; thread_id: string }>(
      'SELECT id, thread_id FROM messages WHERE account_id = $1 ORDER BY id',
      [ACCOUNT],
    );
    expect(messages.map((m) => m.id.replace(/-\d+$/, ''))).toEqual([`imap-${ACCOUNT}-INBOX`, `imap-${ACCOUNT}-Sent`]);
    expect(new Set(messages.map((m) => m.thread_id))).toEqual(new Set([thread.id]));
    const [count] = await db.select<{ message_count: number }>(
      'SELECT message_count FROM threads WHERE account_id = $1 AND id = $2',
      [ACCOUNT, thread.id],
    );
    expect(count.message_count).toBe(2);
  });

  it('a refused submission fails with the server text and stores nothing', async () => {
    await (await getDb()).execute("UPDATE accounts SET imap_username = 'nobody' WHERE id = $1", [ACCOUNT]);
    clearAllProviders();
    const result = await sendEmail(ACCOUNT, b64url(reply('Nope')));
    expect(result.success).toBe(false);
    expect(result.error).toMatch(/auth/i);
    const rows = await (await getDb()).select('SELECT id FROM messages WHERE account_id = $1', [ACCOUNT]);
    expect(rows).toEqual([]);
  });
});

describe('drafts', () => {
  it('a draft saved three times leaves one copy in Drafts, the last', async () => {
    const draft = (n: number) => b64url(`From: ${user}@example.org\r\nSubject: Draft ${n}\r\n\r\nbody ${n}\r\n`);
    const first = await createDraft(ACCOUNT, draft(1));
    const id1 = (first.data as { draftId: string }).draftId;
    expect(id1).toMatch(new RegExp(`^imap-${ACCOUNT}-Drafts-\\d+$`));
    const second = await updateDraft(ACCOUNT, id1, draft(2));
    const id2 = (second.data as { draftId: string }).draftId;
    const third = await updateDraft(ACCOUNT, id2, draft(3));
    expect(third.success).toBe(true);
    expect(new Set([id1, id2, (third.data as { draftId: string }).draftId]).size).toBe(3);
    expect(await folderSubjects('Drafts')).toEqual(['Draft 3']);
  });

  it('an id whose UID now names a message that is no draft leaves that message alone', async () => {
    const first = await createDraft(ACCOUNT, b64url('Subject: Mine\r\n\r\nx\r\n'));
    const id = (first.data as { draftId: string }).draftId;
    // The folder rebuilt: the same UID, another message, no \Draft flag.
    await dovecot().doveadm(['flags', 'remove', '-u', user, '\\Draft', 'mailbox', 'Drafts', 'ALL']);
    const second = await updateDraft(ACCOUNT, id, b64url('Subject: Mine 2\r\n\r\nx\r\n'));
    expect(second.success).toBe(true);
    expect((await folderSubjects('Drafts')).sort()).toEqual(['Mine', 'Mine 2']);
  });
});
