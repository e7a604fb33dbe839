import { afterEach, describe, expect, it } from 'vitest';
import type { AccountRow } from '../../store/accounts';
import { accountRow } from '../testing/accountRow';
import { recordCalls } from '../testing/recordingTransport';
import * as imap from './imapCommands';
import { buildImapConfig, buildSmtpConfig, normalizeAuthMethod, normalizeSecurity } from './imapCommands';

describe('normalizeSecurity', () => {
  it.each([
    ['SSL', 'tls'],
    ['ssl', 'tls'],
    ['TLS', 'tls'],
    ['tls', 'tls'],
    ['STARTTLS', 'starttls'],
    ['StartTLS', 'starttls'],
    ['None', 'none'],
    ['none', 'none'],
    // Unknown or missing values never mean a plain connection.
    ['ssl_tls', 'tls'],
    ['plain', 'tls'],
    [' none', 'tls'],
    ['', 'tls'],
    [null, 'tls'],
    [undefined, 'tls'],
  ])('%j gives %s', (value, expected) => {
    expect(normalizeSecurity(value)).toBe(expected);
  });
});

describe('normalizeAuthMethod', () => {
  it.each([
    ['oauth2', 'oauth2'],
    ['OAUTH2', 'password'],
    ['oauth', 'password'],
    ['password', 'password'],
    ['', 'password'],
    [null, 'password'],
  ])('%j gives %s', (value, expected) => {
    expect(normalizeAuthMethod(value)).toBe(expected);
  });
});

const oauthRow = (overrides: Partial<AccountRow> = {}) =>
  accountRow({ auth_method: 'oauth2', imap_password: null, access_token: 'stored-token', ...overrides });

describe('buildImapConfig and buildSmtpConfig', () => {
  it('write the seven keys in order', () => {
    expect(Object.keys(buildImapConfig(accountRow()))).toEqual([
      'host', 'port', 'security', 'username', 'password', 'auth_method', 'accept_invalid_certs',
    ]);
    expect(Object.keys(buildSmtpConfig(accountRow()))).toEqual(Object.keys(buildImapConfig(accountRow())));
  });

  type Config = ReturnType<typeof buildImapConfig>;
  const password = (o: Partial<AccountRow> = {}) => accountRow(o);
  const cases: [string, AccountRow, string | undefined, Partial<Config>, Partial<Config>][] = [
    [
      'a password account as stored',
      password({ imap_security: 'SSL', smtp_security: 'STARTTLS', smtp_port: 2525 }),
      undefined,
      { host: 'imap.example.org', port: 993, security: 'tls', username: 'me@example.org', password: 'pw', auth_method: 'password', accept_invalid_certs: false },
      { host: 'smtp.example.org', port: 2525, security: 'starttls', username: 'me@example.org', password: 'pw', auth_method: 'password', accept_invalid_certs: false },
    ],
    ['null ports take the defaults', password({ imap_port: null, smtp_port: null }), undefined, { port: 993 }, { port: 587 }],
    ['a stored port is kept', password({ imap_port: 143, smtp_port: 25 }), undefined, { port: 143 }, { port: 25 }],
    ['an empty user name falls back to the address', password({ imap_username: '' }), undefined, { username: 'me@example.org' }, { username: 'me@example.org' }],
    ['one user name serves both servers', password({ imap_username: 'login-name' }), undefined, { username: 'login-name' }, { username: 'login-name' }],
    ['no stored password sends the empty text', password({ imap_password: null }), undefined, { password: '' }, { password: '' }],
    ['"None" and an unknown mode', password({ imap_security: 'None', smtp_security: 'ssl_tls' }), undefined, { security: 'none' }, { security: 'tls' }],
    ['null modes', password({ imap_security: null, smtp_security: null }), undefined, { security: 'tls' }, { security: 'tls' }],
    ['accepting invalid certificates', password({ accept_invalid_certs: 1 }), undefined, { accept_invalid_certs: true }, { accept_invalid_certs: true }],
    // A password account never sends a token, even one passed by mistake.
    ['a password account given a token', password({ access_token: 'left-over' }), 'tok', { password: 'pw', auth_method: 'password' }, { password: 'pw' }],
    ['the store default "oauth" is a password account', password({ auth_method: 'oauth' }), 'tok', { password: 'pw', auth_method: 'password' }, { auth_method: 'password' }],
    ['an OAuth account with the given token', oauthRow(), 'fresh', { password: 'fresh', auth_method: 'oauth2' }, { password: 'fresh', auth_method: 'oauth2' }],
    ['an OAuth account without a token', oauthRow(), undefined, { password: '', auth_method: 'oauth2' }, { password: '' }],
    ['an OAuth account with an empty token', oauthRow(), '', { password: '' }, { password: '' }],
  ];

  it.each(cases)('%s', (_, row, token, imapExpected, smtpExpected) => {
    expect(buildImapConfig(row, token)).toMatchObject(imapExpected);
    expect(buildSmtpConfig(row, token)).toMatchObject(smtpExpected);
  });

  it.each([
    ['imap_host', null, () => buildImapConfig(accountRow({ id: 'a7', imap_host: null })), 'Account a7 has no IMAP host configured'],
    ['imap_host', '', () => buildImapConfig(accountRow({ id: 'a7', imap_host: '' })), 'Account a7 has no IMAP host configured'],
    ['smtp_host', null, () => buildSmtpConfig(accountRow({ id: 'a8', smtp_host: null })), 'Account a8 has no SMTP host configured'],
    ['smtp_host', '', () => buildSmtpConfig(accountRow({ id: 'a8', smtp_host: '' })), 'Account a8 has no SMTP host configured'],
  ])('%s %j fails with its text', (_, __, build, text) => {
    expect(build).toThrow(new Error(text));
  });

  it('an SMTP host missing does not stop the IMAP record, nor the other way round', () => {
    expect(buildImapConfig(accountRow({ smtp_host: null })).host).toBe('imap.example.org');
    expect(buildSmtpConfig(accountRow({ imap_host: null })).host).toBe('smtp.example.org');
  });
});

describe('command wrappers', () => {
  let restore: (() => void) | null = null;
  afterEach(() => restore?.());

  const config = buildImapConfig(accountRow({ imap_host: '127.0.0.1', imap_port: 1, imap_security: 'none' }));
  const smtp = buildSmtpConfig(accountRow());

  // Each wrapper: the command it calls and the exact argument object.
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['imapTestConnection', () => imap.imapTestConnection(config), 'imap_test_connection', { config }],
    ['imapListFolders', () => imap.imapListFolders(config), 'imap_list_folders', { config }],
    ['imapFetchMessages', () => imap.imapFetchMessages(config, 'INBOX', [3, 1]), 'imap_fetch_messages', { config, folder: 'INBOX', uids: [3, 1], holdBodies: false }],
    ['imapFetchMessages, bodies held', () => imap.imapFetchMessages(config, 'INBOX', [2], true), 'imap_fetch_messages', { config, folder: 'INBOX', uids: [2], holdBodies: true }],
    ['imapFetchNewUids', () => imap.imapFetchNewUids(config, 'INBOX', 7), 'imap_fetch_new_uids', { config, folder: 'INBOX', sinceUid: 7 }],
    ['imapFetchMessageBody', () => imap.imapFetchMessageBody(config, 'INBOX', 4), 'imap_fetch_message_body', { config, folder: 'INBOX', uid: 4 }],
    ['imapSetFlags', () => imap.imapSetFlags(config, 'INBOX', [1], ['Seen', '\\Flagged'], false), 'imap_set_flags', { config, folder: 'INBOX', uids: [1], flags: ['Seen', '\\Flagged'], add: false }],
    ['imapMoveMessages', () => imap.imapMoveMessages(config, 'INBOX', [2], 'Archive'), 'imap_move_messages', { config, folder: 'INBOX', uids: [2], destination: 'Archive' }],
    ['imapDeleteMessages', () => imap.imapDeleteMessages(config, 'Trash', [5]), 'imap_delete_messages', { config, folder: 'Trash', uids: [5] }],
    ['imapAppendMessage without flags', () => imap.imapAppendMessage(config, 'Drafts', 'UmF3'), 'imap_append_message', { config, folder: 'Drafts', flags: null, rawMessage: 'UmF3' }],
    ['imapAppendMessage with flags', () => imap.imapAppendMessage(config, 'Sent', 'UmF3', '(\\Seen)'), 'imap_append_message', { config, folder: 'Sent', flags: '(\\Seen)', rawMessage: 'UmF3' }],
    ['imapGetFolderStatus', () => imap.imapGetFolderStatus(config, 'INBOX'), 'imap_get_folder_status', { config, folder: 'INBOX' }],
    ['imapFetchAttachment', () => imap.imapFetchAttachment(config, 'INBOX', 9, '1.2'), 'imap_fetch_attachment', { config, folder: 'INBOX', uid: 9, partId: '1.2' }],
    ['imapFetchRawMessage', () => imap.imapFetchRawMessage(config, 'INBOX', 9), 'imap_fetch_raw_message', { config, folder: 'INBOX', uid: 9 }],
    ['imapDeltaCheck', () => imap.imapDeltaCheck(config, [{ folder: 'INBOX', last_uid: 3, uidvalidity: 0 }]), 'imap_delta_check', { config, folders: [{ folder: 'INBOX', last_uid: 3, uidvalidity: 0 }] }],
    ['imapSearchFolder without a date', () => imap.imapSearchFolder(config, 'INBOX'), 'imap_search_folder', { config, folder: 'INBOX', sinceDate: null }],
    ['imapSearchFolder with a date', () => imap.imapSearchFolder(config, 'INBOX', '5-Jan-2024'), 'imap_search_folder', { config, folder: 'INBOX', sinceDate: '5-Jan-2024' }],
    ['smtpSendEmail', () => imap.smtpSendEmail(smtp, 'UmF3'), 'smtp_send_email', { config: smtp, rawEmail: 'UmF3' }],
    ['smtpTestConnection', () => imap.smtpTestConnection(smtp), 'smtp_test_connection', { config: smtp }],
  ];

  it.each(cases)('%s calls its command with its argument object', async (_, call, command, args) => {
    const recorded = recordCalls(() => 'answer');
    restore = recorded.restore;
    await expect(call()).resolves.toBe('answer');
    expect(recorded.calls).toEqual([{ command, args }]);
  });

  it('pass the native failure text on unchanged, as text', async () => {
    restore = recordCalls(() => {
      throw 'SELECT INBOX failed: NO no such mailbox';
    }).restore;
    await expect(imap.imapGetFolderStatus(config, 'INBOX')).rejects.toBe('SELECT INBOX failed: NO no such mailbox');
  });

  it('offer no wrapper for the commands the pages never call', () => {
    for (const name of ['imapSyncFolder', 'imapSearchAllUids', 'imapRawFetchDiagnostic']) {
      expect(Object.keys(imap)).not.toContain(name);
    }
  });
});
