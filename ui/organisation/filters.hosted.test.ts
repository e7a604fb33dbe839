// Filter rules in a hosted-mail delta, through the real email-action
// executor, at the loopback fake of the service: what reaches the server.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../tests/servers/hosted-mail/fake';
import { setActionEnvironment } from '../providers/emailActions';
import { clearAllProviders, setProviderFactory } from '../providers/emailProvider';
import { createHostedProvider } from '../providers/hosted/gmailApiProvider';
import { getGmailClient, resetGmailClientsForTests, TEST_ENDPOINTS_SETTING } from '../providers/hosted/gmailClient';
import { gmailDeltaSync, gmailInitialSync } from '../providers/hosted/gmailSync';
import { resetOrganisationHooks, setOrganisationHooks } from '../providers/hosted/organisationHooks';
import { getAccount, insertAccount } from '../store/accounts';
import { runMigrations } from '../store/index';
import { setSetting } from '../store/settings';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { insertRow } from '../store/testing/seed';
import { applyFilterRules, insertFilter } from './filters';

useStoreHost();

const A = 'hosted-1';
let fake: HostedMailFake;
const undo: (() => void)[] = [];

beforeAll(async () => {
  await runMigrations(quietLog);
  fake = await startHostedMailFake();
});
afterAll(async () => {
  await fake?.stop();
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts', []);
  await db.execute('DELETE FROM settings', []);
  await fake.reset();
  vi.stubGlobal('navigator', { webdriver: true });
  await setSetting('google_client_id', 'client-1');
  await setSetting(TEST_ENDPOINTS_SETTING, JSON.stringify({ apiBase: fake.apiBase, tokenEndpoint: `${fake.apiBase}/token` }));
  await insertAccount({
    id: A,
    email: 'me@example.com',
    displayName: null,
    avatarUrl: null,
    accessToken: 'tok-0',
    refreshToken: 'rt-1',
    tokenExpiresAt: Math.floor(Date.now() / 1000) + 3600,
  });
  await fake.addLabel({ id: 'Label_1', name: 'From Alice' });
  undo.push(setActionEnvironment({ isOnline: () => true, triggerSync: async () => {}, setPendingOpsCount: () => {}, notify: () => {} }));
  resetGmailClientsForTests();
  clearAllProviders();
  setProviderFactory('hosted', createHostedProvider);
  setOrganisationHooks({ applyFilterRules: (accountId, messages) => applyFilterRules(accountId, messages) });
});

afterEach(() => {
  while (undo.length > 0) undo.pop()!();
  resetOrganisationHooks();
  vi.unstubAllGlobals();
  clearAllProviders();
  resetGmailClientsForTests();
});

const raw = (from: string, subject: string) => ({
  raw: `From: ${from}\r\nTo: me@example.com\r\nSubject: ${subject}\r\nMessage-ID: <${subject}@example.com>\r\n\r\nHello\r\n`,
  labelIds: ['INBOX', 'UNREAD'],
});

// The first pass, which never runs rules; the fake's log starts empty after it.
async function initialPass(): Promise<void> {
  await gmailInitialSync(await getGmailClient(A), A, 365);
  await fake.clearRequests();
}

// The thread modifications the delta sent, in order.
async function runDelta(): Promise<[string, unknown][]> {
  const client = await getGmailClient(A);
  await gmailDeltaSync(client, A, (await getAccount(A))!.history_id!);
  return (await fake.requests())
    .filter((r) => r.method === 'POST' && r.path.endsWith('/modify'))
    .map((r) => [r.path.split('/')[2], JSON.parse(r.body)]);
}

describe('filter rules on new hosted mail', () => {
  it('a label rule and an archive rule on one message: the label, then INBOX removed, once each', async () => {
    await insertFilter({ accountId: A, name: 'alice', criteria: { from: 'ALICE' }, actions: { applyLabel: 'Label_1' } });
    await insertFilter({ accountId: A, name: 'alice again', criteria: { from: 'alice@' }, actions: { applyLabel: 'Label_1' } });
    await insertFilter({ accountId: A, name: 'archive', criteria: {}, actions: { archive: true } });
    await initialPass();
    const added = await fake.addMail(raw('Alice Example <alice@example.com>', 'hello'));
    const thread = added.messages[0].threadId;
    expect(await runDelta()).toEqual([
      [thread, { addLabelIds: ['Label_1'] }],
      [thread, { removeLabelIds: ['INBOX'] }],
    ]);
    const server = (await fake.state()).threads.find((t) => t.id === thread)!;
    expect(server.labelIds.sort()).toEqual(['Label_1', 'UNREAD']);
  });

  it('a broken rule is skipped, a disabled one never acts, the others still do', async () => {
    await insertRow(await getDb(), 'filter_rules', { id: 'broken', account_id: A, name: 'b', criteria_json: '{}', actions_json: '{oops' });
    await insertFilter({ accountId: A, name: 'off', isEnabled: false, criteria: {}, actions: { trash: true } });
    await insertFilter({ accountId: A, name: 'star', criteria: { subject: 'report' }, actions: { star: true } });
    await initialPass();
    const added = await fake.addMail(raw('Bob <bob@example.com>', 'Report'), raw('Carol <carol@example.com>', 'other'));
    const starred = added.messages[0].threadId;
    expect(await runDelta()).toEqual([
      [starred, { addLabelIds: ['STARRED'] }],
      [starred, { addLabelIds: ['STARRED'] }],
    ]);
    const labels = Object.fromEntries((await fake.state()).threads.map((t) => [t.id, t.labelIds.includes('TRASH')]));
    expect(Object.values(labels)).toEqual([false, false]);
  });
});
