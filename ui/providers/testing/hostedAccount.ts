// Test fixture: a hosted-mail account on the API fake, with the client
// settings, the account's tokens from a token endpoint of its own and the
// provider registry, set up and torn down around each test.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../../tests/servers/hosted-mail/fake';
import { useClockForTests } from '../clock';
import { clearAllProviders, setProviderFactory } from '../emailProvider';
import { createHostedProvider } from '../hosted/gmailApiProvider';
import { resetGmailClientsForTests, TEST_ENDPOINTS_SETTING } from '../hosted/gmailClient';
import { ManualClock } from './manualClock';
import { FakeTokenEndpoint } from './oauthFakes';
import { insertAccount } from '../../store/accounts';
import { setSecureSetting, setSetting } from '../../store/settings';
import { getDb } from '../../store/store';

export interface HostedAccountOptions {
  // Start each test from no settings at all, not only the client's own.
  clearSettings?: boolean;
}

export interface HostedAccount {
  fake(): HostedMailFake;
  // This test's token endpoint.
  tokens(): FakeTokenEndpoint;
}

export function useHostedAccount(id: string, options: HostedAccountOptions = {}): HostedAccount {
  let fake: HostedMailFake;
  let tokens: FakeTokenEndpoint;
  const undo: (() => void)[] = [];
  beforeAll(async () => {
    fake = await startHostedMailFake();
  });
  afterAll(async () => {
    await fake.stop();
  });
  beforeEach(async () => {
    const db = await getDb();
    await db.execute('DELETE FROM accounts');
    if (options.clearSettings) await db.execute('DELETE FROM settings');
    await fake.reset();
    tokens = await FakeTokenEndpoint.start();
    const clock = new ManualClock();
    undo.push(useClockForTests(clock));
    vi.stubGlobal('navigator', { webdriver: true });
    await storeHostedAccount(fake, tokens, { id, accessToken: 'tok-0', tokenExpiresAt: Math.floor(clock.nowMs() / 1000) + 3600 });
    resetGmailClientsForTests();
    clearAllProviders();
    setProviderFactory('hosted', createHostedProvider);
  });
  afterEach(async () => {
    while (undo.length > 0) undo.pop()!();
    vi.unstubAllGlobals();
    clearAllProviders();
    resetGmailClientsForTests();
    await tokens.close();
  });
  return { fake: () => fake, tokens: () => tokens };
}

// What points an account at the fake: the client's id and secret, the
// endpoints of the fake and of the token endpoint, and the account with its
// tokens.
export async function storeHostedAccount(
  fake: HostedMailFake,
  tokens: FakeTokenEndpoint,
  account: { id: string; accessToken: string; tokenExpiresAt: number },
): Promise<void> {
  await setSetting('google_client_id', 'client-1');
  await setSecureSetting('google_client_secret', 'secret-1');
  await setSetting(TEST_ENDPOINTS_SETTING, JSON.stringify({ apiBase: fake.apiBase, tokenEndpoint: tokens.url }));
  await insertAccount({
    id: account.id,
    email: 'me@example.com',
    displayName: null,
    avatarUrl: null,
    accessToken: account.accessToken,
    refreshToken: 'rt-1',
    tokenExpiresAt: account.tokenExpiresAt,
  });
}
