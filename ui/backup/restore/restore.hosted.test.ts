// Restores into a hosted-mail account on the API fake: each message is
// inserted with the archive's bytes and the labels of its folder and flags.
import { beforeAll, describe, expect, it } from 'vitest';
import { runMigrations } from '../../store/index';
import { quietLog } from '../../store/testing/host';
import { writeBackupArchive } from '../archive/writer';
import { message, useArchiveHost, writeInput } from '../testing/archiveHost';
import { useHostedAccount } from '../../providers/testing/hostedAccount';
import { hostedLabels, restoreArchive, toBase64Url } from './restore';

const fx = useArchiveHost();
const { fake } = useHostedAccount('hosted-r');

beforeAll(async () => {
  await runMigrations(quietLog);
});

const LATIN1 = Buffer.concat([Buffer.from('Subject: caf\r\nMessage-ID: <h1@example.org>\r\n\r\n'), Buffer.from([0xe9, 0xff, 0x0d, 0x0a])]);

describe('restoring into a hosted-mail account', () => {
  it('inserts the entry bytes with the folder label and the flags, "Sent Mail" in any case as SENT', async () => {
    const path = `${fx.folder}/hosted-restore.dovrell`;
    await writeBackupArchive(writeInput(path, [
      message('s1', { folderPath: 'sent MAIL', rawMime: LATIN1, isRead: true, isStarred: true, messageIdHeader: 'h1@example.org' }),
      message('s2', { folderPath: 'Projects', isRead: false, isStarred: false, messageIdHeader: 'h2@example.org' }),
      // A second copy in the same archive (another backup's id): sent once.
      message('s1-copy', { folderPath: 'INBOX', rawMime: LATIN1, messageIdHeader: '<H1@example.org>' }),
    ]));
    await fake().clearRequests();
    const result = await restoreArchive({ archiveFilePath: path, targetAccountId: 'hosted-r' });
    expect(result).toMatchObject({ totalProcessed: 3, restoredCount: 2, duplicatesSkipped: 1, failedCount: 0 });
    const posts = (await fake().requests()).filter((r) => r.method === 'POST' && r.path === '/messages');
    expect(posts.map((r) => JSON.parse(r.body))).toEqual([
      { raw: toBase64Url(LATIN1), labelIds: ['SENT', 'STARRED'] },
      { raw: toBase64Url('Subject: s2\r\n\r\nbody\r\n'), labelIds: ['UNREAD'] },
    ]);
    expect(Buffer.from(JSON.parse(posts[0].body).raw, 'base64url').equals(LATIN1)).toBe(true);
  });

  it.each<[string, boolean, boolean, string[]]>([
    ['INBOX', false, false, ['INBOX', 'UNREAD']],
    ['Sent', true, false, ['SENT']],
    ['bin', true, true, ['TRASH', 'STARRED']],
    ['Junk', true, false, ['SPAM']],
    ['Archive', true, false, []],
  ])('folder %s, read %s, starred %s: labels %j', (folder, read, starred, labels) => {
    expect(hostedLabels(folder, read, starred)).toEqual(labels);
  });
});
