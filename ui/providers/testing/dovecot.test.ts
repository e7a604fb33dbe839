// Seeding through the bench: a fresh user's mailbox, folders, and messages
// stored with flags and a received date of their own, as the engines' tests
// build their fixtures.
import { describe, expect, it } from 'vitest';
import { useStoreHost } from '../../store/testing/host';
import { imapFetchMessages, imapListFolders, imapSearchFolder } from '../imap/imapCommands';
import { imapInternalDate, PAGE_USER_PASSWORD, useDovecot } from './dovecot';

useStoreHost();
const dovecot = useDovecot();

const message = (subject: string) =>
  `From: a@example.com\nTo: b@example.com\nSubject: ${subject}\nMessage-ID: <${subject}@example.com>\n\nbody of ${subject}\n`;

describe('the bench Dovecot', () => {
  it('formats received dates as IMAP wants them', () => {
    expect(imapInternalDate(new Date(Date.UTC(2024, 0, 5, 7, 8, 9)))).toBe('05-Jan-2024 07:08:09 +0000');
    expect(imapInternalDate(new Date(Date.UTC(1999, 11, 31, 23, 59, 59)))).toBe('31-Dec-1999 23:59:59 +0000');
  });

  it('a fresh user starts empty and is seeded by APPEND and by doveadm save', async () => {
    const server = dovecot();
    const user = server.freshUser('seed');
    const config = server.imapConfig(user, PAGE_USER_PASSWORD);
    expect((await imapSearchFolder(config, 'INBOX')).uids).toEqual([]);

    await server.createFolders(user, ['Reise "2024"', 'Entwürfe']);
    const folders = (await imapListFolders(config)).map((f) => f.raw_path);
    expect(folders).toEqual(expect.arrayContaining(['INBOX', 'Reise "2024"', 'Entw&APw-rfe']));

    await server.append(user, 'Reise "2024"', message('one'), {
      flags: ['\\Seen', '\\Flagged'],
      internalDate: new Date(Date.UTC(2023, 5, 1, 12, 0, 0)),
    });
    await server.append(user, 'Reise "2024"', message('two'));
    await server.save(user, 'INBOX', message('three'));

    const fetched = await imapFetchMessages(config, 'Reise "2024"', [1, 2]);
    expect(fetched.messages.map((m) => [m.uid, m.subject, m.is_read, m.is_starred])).toEqual([
      [1, 'one', true, true],
      [2, 'two', false, false],
    ]);
    const received = await server.doveadm(['fetch', '-u', user, 'uid date.received', 'mailbox', 'Reise "2024"', 'uid', '1']);
    expect(received).toContain('2023-06-01 12:00:00');
    expect((await imapSearchFolder(config, 'INBOX')).uids).toEqual([1]);

    // Another fresh user sees none of it.
    const other = server.imapConfig(server.freshUser('seed'), PAGE_USER_PASSWORD);
    expect((await imapSearchFolder(other, 'INBOX')).uids).toEqual([]);
  });

  it('a refused APPEND fails with the server line', async () => {
    const server = dovecot();
    const user = server.freshUser('seed');
    await expect(server.append(user, 'No such folder', message('x'))).rejects.toThrow(/^IMAP refused: a2 NO /);
  });
});
