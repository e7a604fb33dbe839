// What the frame's wiring gives hosted-mail accounts: their provider, the
// label store's server and the thread label client all go through the
// account's client to the service (the API fake here), and other kinds of
// accounts are refused before any request.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../../tests/servers/hosted-mail/fake';
import { getEmailProvider, clearAllProviders } from '../../providers/emailProvider';
import { resetGmailClientsForTests, TEST_ENDPOINTS_SETTING } from '../../providers/hosted/gmailClient';
import { FakeTokenEndpoint } from '../../providers/testing/oauthFakes';
import { insertAccount, insertImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getLabelsForAccount } from '../../store/labels';
import { useLabelStore } from '../../store/labelStore';
import { setSetting } from '../../store/settings';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { engines } from '../engines';
import { frameServices } from './services';
import './mailWiring';

useStoreHost();

let fake: HostedMailFake;
let tokens: FakeTokenEndpoint;

beforeAll(async () => {
  await runMigrations(quietLog);
  fake = await startHostedMailFake();
});

afterAll(async () => {
  await fake.stop();
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await db.execute('DELETE FROM settings');
  await fake.reset();
  tokens = await FakeTokenEndpoint.start();
  vi.stubGlobal('navigator', { webdriver: true, onLine: true });
  await setSetting('google_client_id', 'client-1');
  await setSetting(TEST_ENDPOINTS_SETTING, JSON.stringify({ apiBase: fake.apiBase, tokenEndpoint: tokens.url }));
  await insertAccount({
    id: 'h1', email: 'me@example.com', displayName: null, avatarUrl: null,
    accessToken: 'tok-0', refreshToken: 'rt-1', tokenExpiresAt: Math.floor(Date.now() / 1000) + 3600,
  });
  await insertImapAccount({
    id: 'i1', email: 'i@example.org', displayName: null, avatarUrl: null, imapHost: 'h', imapPort: 993,
    imapSecurity: 'tls', smtpHost: 'h', smtpPort: 465, smtpSecurity: 'tls', authMethod: 'password', password: 'p',
    acceptInvalidCerts: false,
  });
  await fake.addMail({ id: 't1', threadId: 't1', fixture: 'plain.eml' });
  await fake.clearRequests();
  resetGmailClientsForTests();
  clearAllProviders();
});

afterEach(async () => {
  vi.unstubAllGlobals();
  resetGmailClientsForTests();
  clearAllProviders();
  await tokens.close();
});

const wire = async () => (await fake.requests()).map((r) => [r.method, r.path, r.body]);

describe('hosted-mail accounts in the frame', () => {
  it('get the hosted provider, whose actions reach the service', async () => {
    const provider = await getEmailProvider('h1');
    expect(provider.type).toBe('gmail_api');
    await provider.star('t1', [], true);
    expect(await wire()).toEqual([['POST', '/threads/t1/modify', '{"addLabelIds":["STARRED"]}']]);
  });

  it('change thread labels through the thread label client', async () => {
    const client = await engines.getThreadLabelClient('h1');
    await client.modifyThreadLabels('t1', [], ['INBOX']);
    expect(await wire()).toEqual([['POST', '/threads/t1/modify', '{"removeLabelIds":["INBOX"]}']]);
  });

  it('create labels on the server first, then in the local table', async () => {
    await useLabelStore.getState().createLabel('h1', 'Work');
    expect((await wire())[0]).toEqual([
      'POST',
      '/labels',
      '{"name":"Work","labelListVisibility":"labelShow","messageListVisibility":"show"}',
    ]);
    expect((await getLabelsForAccount('h1')).map((l) => [l.name, l.type])).toEqual([['Work', 'user']]);
  });

  it('are what the start-up services build clients for', async () => {
    await frameServices.initializeClients();
    await (await getDb()).execute("DELETE FROM settings WHERE key = 'google_client_id'", []);
    await expect(frameServices.getGmailClient('h1')).resolves.toBeDefined();
  });
});

describe('other accounts', () => {
  it.each([
    ['the thread label client', () => engines.getThreadLabelClient('i1')],
    ['the start-up services', () => frameServices.getGmailClient('i1')],
  ])('are refused by %s before any request', async (_name, call) => {
    await expect(call()).rejects.toThrow('Account i1 is not a hosted-mail account');
    expect(await fake.requests()).toEqual([]);
  });

  // An IMAP account's labels are its folders: the form hears why a folder
  // cannot be made, not that the account is no hosted one.
  it('an IMAP account is answered by the label store with the folder refusal', async () => {
    await expect(useLabelStore.getState().createLabel('i1', 'Work')).rejects.toThrow(
      'Creating folders is not supported for IMAP accounts via the current command set.',
    );
    expect(await fake.requests()).toEqual([]);
  });
});
