// What the synchronisation's page tests share: an account on the run's
// Dovecot, the server's view of a mailbox through doveadm, the store's view
// of the same, a dump of the mail tables, and messages written by hand.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { insertImapAccount } from '../../store/accounts';
import { getDb } from '../../store/store';
import type { Clock } from '../clock';
import type { Dovecot } from './dovecot';

// Real time, but every wait ends at once: the pauses between folders and
// before retries are the engine's business, not the tests'.
export class InstantClock implements Clock {
  readonly waits: number[] = [];
  nowMs(): number {
    return Date.now();
  }
  waitMs(ms: number): Promise<void> {
    this.waits.push(ms);
    return Promise.resolve();
  }
}

export async function addImapAccount(
  dovecot: Dovecot,
  user: string,
  port = dovecot.port('none'),
  id = `acc-${user}`,
  email = `${id}@example.org`,
): Promise<string> {
  await addLoopbackImapAccount(user, port, id, email);
  return id;
}

// A test Dovecot user's account on 127.0.0.1:port, plain IMAP, the test
// users' password: also for the benches, which start Dovecot themselves.
export async function addLoopbackImapAccount(user: string, port: number, id: string, email: string): Promise<void> {
  await insertImapAccount({
    id,
    email,
    displayName: null,
    avatarUrl: null,
    imapHost: '127.0.0.1',
    imapPort: port,
    imapSecurity: 'none',
    smtpHost: '127.0.0.1',
    smtpPort: 1,
    smtpSecurity: 'none',
    imapUsername: user,
    authMethod: 'password',
    password: 'secret',
    acceptInvalidCerts: false,
  });
}

export interface MailKey {
  folder: string;
  uid: number;
  messageId: string | null;
  seen: boolean;
  flagged: boolean;
}

const byKey = (a: MailKey, b: MailKey) => (a.folder < b.folder ? -1 : a.folder > b.folder ? 1 : a.uid - b.uid);

const bare = (id: string) => id.replace(/^\s*<|>\s*$/g, '').trim();

// Every message of the mailbox, as doveadm sees it.
export async function serverMail(dovecot: Dovecot, user: string): Promise<MailKey[]> {
  const out = await dovecot.doveadm(['-f', 'tab', 'fetch', '-u', user, 'mailbox uid flags hdr.message-id', 'all']);
  const rows = out.split('\n').slice(1).filter((l) => l !== '');
  return rows
    .map((line) => {
      const [folder, uid, flags, messageId] = line.split('\t');
      const set = flags.split(' ');
      return {
        folder,
        uid: Number(uid),
        messageId: messageId ? bare(messageId) : null,
        seen: set.includes('\\Seen'),
        flagged: set.includes('\\Flagged'),
      };
    })
    .sort(byKey);
}

export async function storedMail(accountId: string): Promise<MailKey[]> {
  const rows = await (await getDb()).select<{
    imap_folder: string;
    imap_uid: number;
    message_id_header: string | null;
    is_read: number;
    is_starred: number;
  }>('SELECT imap_folder, imap_uid, message_id_header, is_read, is_starred FROM messages WHERE account_id = $1', [
    accountId,
  ]);
  return rows
    .map((r) => ({
      folder: r.imap_folder,
      uid: r.imap_uid,
      messageId: r.message_id_header,
      seen: r.is_read === 1,
      flagged: r.is_starred === 1,
    }))
    .sort(byKey);
}

export interface FolderStatus {
  folder: string;
  messages: number;
  uidnext: number;
  uidvalidity: number;
}

export async function serverStatus(dovecot: Dovecot, user: string): Promise<FolderStatus[]> {
  const out = await dovecot.doveadm(['-f', 'tab', 'mailbox', 'status', '-u', user, 'messages uidnext uidvalidity', '*']);
  const [head, ...rows] = out.split('\n').filter((l) => l !== '');
  const columns = head.split('\t');
  return rows.map((line) => {
    const cells = Object.fromEntries(line.split('\t').map((v, i) => [columns[i], v]));
    return {
      folder: cells.mailbox,
      messages: Number(cells.messages),
      uidnext: Number(cells.uidnext),
      uidvalidity: Number(cells.uidvalidity),
    };
  });
}

// The account's rows of the mail tables and its folder states, without the
// times a pass writes.
export async function mailDump(accountId: string): Promise<Record<string, unknown[]>> {
  const db = await getDb();
  const q = (sql: string) => db.select<Record<string, unknown>>(sql, [accountId]);
  return {
    threads: await q('SELECT * FROM threads WHERE account_id = $1 ORDER BY id'),
    thread_labels: await q('SELECT * FROM thread_labels WHERE account_id = $1 ORDER BY thread_id, label_id'),
    messages: await q('SELECT * FROM messages WHERE account_id = $1 ORDER BY id'),
    attachments: await q('SELECT * FROM attachments WHERE account_id = $1 ORDER BY id'),
    labels: await q('SELECT * FROM labels WHERE account_id = $1 ORDER BY id'),
    folder_sync_state: await q(
      'SELECT account_id, folder_path, uidvalidity, last_uid, modseq FROM folder_sync_state WHERE account_id = $1 ORDER BY folder_path',
    ),
  };
}

export interface MailSpec {
  messageId?: string | null;
  subject?: string;
  from?: string;
  date?: Date | null;
  inReplyTo?: string;
  references?: string;
  body?: string;
  extraHeaders?: string;
}

// An RFC 5322 message; `messageId` null leaves the header out.
export function mail(spec: MailSpec = {}): string {
  const lines = [`From: ${spec.from ?? 'Sender <sender@example.org>'}`, 'To: me@example.org'];
  if (spec.subject !== undefined) lines.push(`Subject: ${spec.subject}`);
  if (spec.messageId !== null) lines.push(`Message-ID: <${spec.messageId ?? `${Math.random().toString(36).slice(2)}@example.org`}>`);
  if (spec.date !== null) lines.push(`Date: ${(spec.date ?? new Date()).toUTCString().replace('GMT', '+0000')}`);
  if (spec.inReplyTo) lines.push(`In-Reply-To: <${spec.inReplyTo}>`);
  if (spec.references) lines.push(`References: ${spec.references}`);
  if (spec.extraHeaders) lines.push(spec.extraHeaders);
  return `${lines.join('\n')}\n\n${spec.body ?? 'Hello.'}\n`;
}

export async function dbSelect<T>(sql: string, values: (string | number | null)[] = []): Promise<T[]> {
  return (await getDb()).select<T>(sql, values);
}

export interface MaildirMessage {
  raw: string;
  // Maildir flag letters: S seen, F flagged, R answered.
  flags?: string;
}

// Writes the messages straight into a folder's Maildir, much faster than
// one delivery each; Dovecot numbers them when the folder is next opened.
// The folder must not be INBOX.
export function fillMaildir(dovecot: Dovecot, user: string, folder: string, messages: readonly MaildirMessage[]): void {
  const cur = join(dovecot.dir, 'mail', user, folder, 'cur');
  mkdirSync(cur, { recursive: true });
  for (const dir of ['new', 'tmp']) mkdirSync(join(dovecot.dir, 'mail', user, folder, dir), { recursive: true });
  const stamp = Math.floor(Date.now() / 1000);
  messages.forEach((m, i) => {
    const name = `${stamp}.M${i}P${process.pid}.orvalix:2,${[...(m.flags ?? '')].sort().join('')}`;
    writeFileSync(join(cur, name), m.raw.replace(/\r?\n/g, '\r\n'));
  });
  execFileSync('chown', ['-R', 'dovecot:dovecot', join(dovecot.dir, 'mail', user)]);
}
