// Backs up a hosted-mail account on the API fake: the archive holds each
// message's bytes as the server holds them, filed by the message's labels,
// and a restore puts those bytes back under the same labels.
import { beforeAll, describe, expect, it } from 'vitest';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog } from '../../store/testing/host';
import { insertRow } from '../../store/testing/seed';
import { useHostedAccount } from '../../providers/testing/hostedAccount';
import { readArchive, readArchiveMessage } from '../archive/reader';
import { restoreArchive } from '../restore/restore';
import { useArchiveHost } from '../testing/archiveHost';
import { executeAccountBackup } from './run';

const fx = useArchiveHost();
const ACCOUNT = 'hosted-b';
const { fake } = useHostedAccount(ACCOUNT);

beforeAll(async () => {
  await runMigrations(quietLog);
});

const bytes = (...parts: (string | number[])[]) =>
  Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : Buffer.from(p))));

// 8-bit UTF-8, 8-bit Latin-1 and a binary part, each in another folder.
const MAIL = [
  {
    id: 'g-utf8',
    labelIds: ['INBOX', 'UNREAD'],
    raw: bytes('Subject: utf8\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n', Array.from(Buffer.from('Grüße, déjà vu — ✓\r\n'))),
    folder: 'INBOX',
  },
  {
    id: 'g-latin1',
    labelIds: ['SENT'],
    raw: bytes('Subject: latin1\r\nContent-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\ncaf', [0xe9, 0x20, 0xe0, 0xff], '\r\n'),
    folder: 'SENT',
  },
  {
    id: 'g-binary',
    labelIds: ['TRASH', 'INBOX'],
    raw: bytes('Subject: binary\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n', [0x00, 0x80, 0xfe, 0xff, 0x0d, 0x0a]),
    folder: 'TRASH',
  },
  {
    id: 'g-spam',
    labelIds: ['SPAM'],
    raw: bytes('Subject: spam\r\n\r\n', [0xc3, 0x28], '\r\n'),
    folder: 'SPAM',
  },
];

async function seed(): Promise<void> {
  await fake().addMail(...MAIL.map((m) => ({ id: m.id, threadId: m.id, rawBase64Url: m.raw.toString('base64url'), labelIds: m.labelIds })));
  const db = await getDb();
  let date = 1_700_000_000_000;
  for (const m of MAIL) {
    await insertRow(db, 'threads', { id: m.id, account_id: ACCOUNT, subject: m.id });
    // Hosted mail is stored without a folder.
    await insertRow(db, 'messages', { id: m.id, account_id: ACCOUNT, thread_id: m.id, subject: m.id, from_address: 'ann@example.org', is_read: 1, date: (date -= 1000) });
  }
}

describe('a hosted-mail backup', () => {
  it.each<[string, boolean, string[]]>([
    ['without Trash and Spam by default', false, ['g-utf8', 'g-latin1']],
    ['with them when asked', true, ['g-utf8', 'g-latin1', 'g-binary', 'g-spam']],
  ])('archives the server bytes filed by label, %s', async (_name, includeTrashAndSpam, wanted) => {
    await seed();
    const path = `${fx.folder}/hosted-${includeTrashAndSpam}.dovrell`;
    const options = includeTrashAndSpam ? { excludeFolders: [], includeTrashAndSpam } : { excludeFolders: ['Spam', 'Trash', 'Junk', 'Bin'] };
    await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full', customOutputPath: path, ...options });
    const archive = await readArchive(path);
    expect(archive.messages.map((m) => m.id)).toEqual(wanted);
    for (const entry of archive.messages) {
      const sent = MAIL.find((m) => m.id === entry.id)!;
      expect(entry.folderPath).toBe(sent.folder);
      expect(entry.rawSizeBytes).toBe(sent.raw.length);
      expect(Buffer.from(await readArchiveMessage(path, entry.emlPath)).equals(sent.raw)).toBe(true);
    }
  });

  it('restores each message with the server bytes under the labels it was filed by', async () => {
    await seed();
    const path = `${fx.folder}/hosted-roundtrip.dovrell`;
    await executeAccountBackup({ accountId: ACCOUNT, backupType: 'full', customOutputPath: path, excludeFolders: [], includeTrashAndSpam: true });
    await getDb().then((db) => db.execute('DELETE FROM messages WHERE account_id = $1', [ACCOUNT]));
    await fake().clearRequests();
    const result = await restoreArchive({ archiveFilePath: path, targetAccountId: ACCOUNT });
    expect(result).toMatchObject({ restoredCount: 4, failedCount: 0 });
    const inserts = (await fake().requests()).filter((r) => r.method === 'POST' && r.path === '/messages').map((r) => JSON.parse(r.body));
    expect(inserts.map((i) => Buffer.from(i.raw, 'base64url'))).toEqual(MAIL.map((m) => m.raw));
    expect(inserts.map((i) => i.labelIds)).toEqual([['INBOX'], ['SENT'], ['TRASH'], ['SPAM']]);
  });
});
