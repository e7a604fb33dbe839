// The hosted-mail thread store with organisation installed, at the loopback
// fake of the service: stored inbox threads get rule categories, a category
// with scheduled delivery holds its new threads until the next delivery, and
// a category the user chose survives the thread being stored again.
process.env.TZ = 'Europe/Berlin';

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../../tests/servers/hosted-mail/fake';
import { setBundleRule } from '../../organisation/bundles';
import { getThreadCategoryWithManual, setThreadCategory } from '../../organisation/categories';
import { useClockForTests } from '../../providers/clock';
import { GmailClient } from '../../providers/hosted/gmailClient';
import { gmailDeltaSync, gmailInitialSync } from '../../providers/hosted/gmailSync';
import { ManualClock } from '../../providers/testing/manualClock';
import { getAccount, insertAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import './organisationWiring';

useStoreHost();

const A = 'hosted-org';
let fake: HostedMailFake;
let client: GmailClient;
let restoreClock: () => void;
// Wednesday 2027-03-24 12:00 local.
const clock = new ManualClock(new Date(2027, 2, 24, 12, 0).getTime());

beforeAll(async () => {
  await runMigrations(quietLog);
  fake = await startHostedMailFake();
});
afterAll(async () => {
  await fake?.stop();
});
beforeEach(async () => {
  await fake.reset();
  restoreClock = useClockForTests(clock);
  const db = await getDb();
  await db.execute('DELETE FROM accounts', []);
  await insertAccount({ id: A, email: 'me@example.com', displayName: null, avatarUrl: null, accessToken: 'a', refreshToken: 'r', tokenExpiresAt: 0 });
  client = new GmailClient(A, 'client-id', { accessToken: 't', refreshToken: 'r', expiresAt: Math.floor(clock.nowMs() / 1000) + 3600 }, null, {
    apiBase: fake.apiBase,
  });
});
afterEach(() => {
  restoreClock();
  vi.restoreAllMocks();
});

const raw = (from: string, subject: string, extra = '') => ({
  raw: `From: ${from}\r\nTo: me@example.com\r\nSubject: ${subject}\r\nMessage-ID: <${subject}@example.com>\r\n${extra}\r\nHello\r\n`,
  labelIds: ['INBOX', 'UNREAD'],
});

async function held(): Promise<Record<string, number | null>> {
  const rows = await (await getDb()).select<{ thread_id: string; held_until: number | null }>(
    'SELECT thread_id, held_until FROM bundled_threads WHERE account_id = $1',
    [A],
  );
  return Object.fromEntries(rows.map((r) => [r.thread_id, r.held_until]));
}

describe('organisation in the hosted-mail thread store', () => {
  it('categorises by the rules, holds a scheduled category, and keeps a manual category through a re-store', async () => {
    const saturday = { days: [6], hour: 9, minute: 0 };
    await setBundleRule(A, 'Social', true, true, saturday);
    const added = await fake.addMail(
      raw('Friends <noreply@facebookmail.com>', 'social'),
      raw('Shop <deals@shop.example>', 'promo'),
      raw('Ann <ann@example.com>', 'news', 'List-Unsubscribe: <https://example.com/u>\r\n'),
      raw('Ann <ann@example.com>', 'personal'),
    );
    const [social, promo, news, personal] = added.messages.map((m) => m.threadId);
    await gmailInitialSync(client, A, 365);
    const categories = async () =>
      Object.fromEntries(await Promise.all([social, promo, news, personal].map(async (t) => [t, await getThreadCategoryWithManual(A, t)])));
    expect(await categories()).toEqual({
      [social]: { category: 'Social', isManual: false },
      [promo]: { category: 'Promotions', isManual: false },
      [news]: { category: 'Promotions', isManual: false },
      [personal]: { category: 'Primary', isManual: false },
    });
    expect(await held()).toEqual({ [social]: Math.floor(new Date(2027, 2, 27, 9, 0).getTime() / 1000) });

    await setThreadCategory(A, promo, 'Primary', true);
    await fake.changeLabels({ threadId: promo }, ['STARRED'], []);
    await gmailDeltaSync(client, A, (await getAccount(A))!.history_id!);
    expect(await getThreadCategoryWithManual(A, promo)).toEqual({ category: 'Primary', isManual: true });
  });
});
