// A hosted-mail account on the API fake for the backup page tests: the
// client settings, the account's tokens and the provider registry, set up
// and torn down around each test.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../../tests/servers/hosted-mail/fake';
import { useClockForTests } from '../../providers/clock';
import { clearAllProviders, setProviderFactory } from '../../providers/emailProvider';
import { createHostedProvider } from '../../providers/hosted/gmailApiProvider';
import { resetGmailClientsForTests, TEST_ENDPOINTS_SETTING } from '../../providers/hosted/gmailClient';
import { ManualClock } from '../../providers/testing/manualClock';
import { FakeTokenEndpoint } from '../../providers/testing/oauthFakes';
import { insertAccount } from '../../store/accounts';
import { setSecureSetting, setSetting } from '../../store/settings';
import { getDb } from '../../store/store';

export function useHostedAccount(id: string): () => HostedMailFake {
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
    await fake.reset();
    tokens = await FakeTokenEndpoint.start();
    const clock = new ManualClock();
    undo.push(useClockForTests(clock));
    vi.stubGlobal('navigator', { webdriver: true });
    await setSetting('google_client_id', 'client-1');
    await setSecureSetting('google_client_secret', 'secret-1');
    await setSetting(TEST_ENDPOINTS_SETTING, JSON.stringify({ apiBase: fake.apiBase, tokenEndpoint: tokens.url }));
    await insertAccount({
      id,
      email: 'me@example.com',
      displayName: null,
      avatarUrl: null,
      accessToken: 'tok-0',
      refreshToken: 'rt-1',
      tokenExpiresAt: Math.floor(clock.nowMs() / 1000) + 3600,
    });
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
  return () => fake;
}
