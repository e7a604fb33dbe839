// The typed bindings against the real command table: each call is made with
// its last argument of the wrong type, so the native argument reader answers
// before anything connects — and its text names the command and the key it
// stopped at, which proves the binding's command name and every key before it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import * as commands from './commands';
import type { ImapConfig, SmtpConfig } from './commands';
import { useTesthost } from './testhost';

const imap: ImapConfig = {
  host: '127.0.0.1',
  port: 1,
  security: 'none',
  username: 'u',
  password: 'p',
  auth_method: 'password',
};
const smtp: SmtpConfig = { ...imap };
// A value of the wrong type for any argument.
const bad = 5 as never;

const cases: [string, string, () => Promise<unknown>][] = [
  ['smtp_test_connection', 'config', () => commands.smtpTestConnection(bad)],
  ['smtp_send_email', 'rawEmail', () => commands.smtpSendEmail(smtp, bad)],
  ['imap_test_connection', 'config', () => commands.imapTestConnection(bad)],
  ['imap_list_folders', 'config', () => commands.imapListFolders(bad)],
  ['imap_get_folder_status', 'folder', () => commands.imapGetFolderStatus(imap, bad)],
  ['imap_search_folder', 'sinceDate', () => commands.imapSearchFolder(imap, 'INBOX', bad)],
  ['imap_search_all_uids', 'folder', () => commands.imapSearchAllUids(imap, bad)],
  ['imap_fetch_new_uids', 'sinceUid', () => commands.imapFetchNewUids(imap, 'INBOX', -1)],
  ['imap_delta_check', 'folders', () => commands.imapDeltaCheck(imap, bad)],
  ['imap_sync_folder', 'sinceDate', () => commands.imapSyncFolder(imap, 'INBOX', 10, bad)],
  ['imap_fetch_messages', 'uids', () => commands.imapFetchMessages(imap, 'INBOX', [-1])],
  ['imap_fetch_message_body', 'uid', () => commands.imapFetchMessageBody(imap, 'INBOX', -1)],
  ['imap_fetch_raw_message', 'uid', () => commands.imapFetchRawMessage(imap, 'INBOX', -1)],
  ['imap_fetch_attachment', 'partId', () => commands.imapFetchAttachment(imap, 'INBOX', 1, bad)],
  ['imap_set_flags', 'add', () => commands.imapSetFlags(imap, 'INBOX', [1], ['\\Seen'], bad)],
  ['imap_move_messages', 'destination', () => commands.imapMoveMessages(imap, 'INBOX', [1], bad)],
  ['imap_delete_messages', 'uids', () => commands.imapDeleteMessages(imap, 'INBOX', bad)],
  ['imap_append_message', 'rawMessage', () => commands.imapAppendMessage(imap, 'INBOX', bad, '(\\Seen)')],
  ['imap_raw_fetch_diagnostic', 'uidRange', () => commands.imapRawFetchDiagnostic(imap, 'INBOX', bad)],
  [
    'oauth_exchange_token',
    'scope',
    () =>
      commands.oauthExchangeToken({
        tokenUrl: 'http://127.0.0.1:1/token',
        code: 'c',
        clientId: 'id',
        redirectUri: 'http://127.0.0.1:17248',
        codeVerifier: 'v',
        clientSecret: 's',
        scope: bad,
      }),
  ],
  [
    'oauth_refresh_token',
    'scope',
    () =>
      commands.oauthRefreshToken({
        tokenUrl: 'http://127.0.0.1:1/token',
        refreshToken: 'r',
        clientId: 'id',
        clientSecret: 's',
        scope: bad,
      }),
  ],
  ['start_oauth_server', 'state', () => commands.startOauthServer(17248, bad)],
  ['set_tray_tooltip', 'tooltip', () => commands.setTrayTooltip(bad)],
];

describe('typed bindings of the native command table', () => {
  let dispose: (() => Promise<void>) | undefined;
  beforeAll(() => {
    dispose = useTesthost();
  });
  afterAll(async () => {
    await dispose?.();
  });

  it.each(cases)('%s reaches the command and its key %s', async (name, key, call) => {
    const error = await call().then(
      () => 'resolved',
      (e: unknown) => String(e),
    );
    expect(error.startsWith(`invalid args \`${key}\` for command \`${name}\`: `)).toBe(true);
  });

  it('answers the window chores, which have nothing to act on in the test host', async () => {
    await expect(commands.openDevtools()).resolves.toBeNull();
    await expect(commands.closeSplashscreen()).resolves.toBeNull();
  });
});
