// Two IMAP accounts on the run's Dovecot, synchronised in one page life: the
// status line starts the rule backfill at each account's first "done", so
// both accounts' inbox threads get categories.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { backfillUncategorizedThreads } from '../../organisation/backfill';
import { clearAllProviders } from '../../providers/emailProvider';
import { imapDeltaSync } from '../../providers/imap/imapDeltaSync';
import { imapInitialSync } from '../../providers/imap/imapSync';
import { setImapSyncEngines } from '../../providers/syncEngines';
import { onSyncStatus, resetSyncManagerForTests, triggerSync } from '../../providers/syncManager';
import { useDovecot } from '../../providers/testing/dovecot';
import { insertImapAccount } from '../../store/accounts';
import { runMigrations } from '../../store/index';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { createSyncStatusLine } from './syncStatusLine';

useStoreHost();
const dovecot = useDovecot();

beforeAll(async () => {
  await runMigrations(quietLog);
  setImapSyncEngines({ imapInitialSync, imapDeltaSync });
});
afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
});

const mail = (from: string, subject: string, extra = '') =>
  `From: ${from}\nTo: me@example.org\nSubject: ${subject}\nMessage-ID: <${subject}@example.org>\n${extra}\nBody of ${subject}\n`;

async function imapAccount(id: string): Promise<void> {
  const user = dovecot().freshUser(id);
  await dovecot().append(user, 'INBOX', mail('No Reply <noreply@example.org>', `${id}-updates`));
  await dovecot().append(user, 'INBOX', mail('Deals <deals@shop.example>', `${id}-promo`));
  await dovecot().append(user, 'INBOX', mail('Ann <ann@example.org>', `${id}-list`, 'List-Unsubscribe: <https://example.org/u>\n'));
  await dovecot().append(user, 'INBOX', mail('Ann <ann@example.org>', `${id}-personal`));
  await insertImapAccount({
    id, email: `${user}@example.org`, displayName: null, avatarUrl: null, imapHost: '127.0.0.1',
    imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: 1, smtpSecurity: 'none',
    imapUsername: user, authMethod: 'password', password: 'secret', acceptInvalidCerts: false,
  });
}

async function categories(accountId: string): Promise<Record<string, string>> {
  const rows = await (await getDb()).select<{ subject: string; category: string }>(
    `SELECT t.subject, c.category FROM threads t JOIN thread_categories c ON c.account_id = t.account_id AND c.thread_id = t.id
     WHERE t.account_id = $1 ORDER BY t.subject`,
    [accountId],
  );
  return Object.fromEntries(rows.map((r) => [r.subject, r.category]));
}

describe('the rule backfill in one page life', () => {
  it('categorises the inbox of both IMAP accounts', async () => {
    clearAllProviders();
    resetSyncManagerForTests();
    await imapAccount('one');
    await imapAccount('two');
    const runs: Promise<number>[] = [];
    const line = createSyncStatusLine({
      setText: () => {},
      friendlyConnectionError: (t) => t,
      raiseSyncDone: () => {},
      updateUnreadBadge: () => {},
      startBackfill: (accountId) => void runs.push(backfillUncategorizedThreads(accountId)),
    });
    const off = onSyncStatus(line.handle);
    vi.spyOn(console, 'log').mockImplementation(() => {});
    try {
      await triggerSync(['one', 'two']);
      await triggerSync(['one', 'two']);
    } finally {
      off();
      line.dispose();
      vi.restoreAllMocks();
    }
    expect(await Promise.all(runs)).toEqual([4, 4]);
    for (const id of ['one', 'two']) {
      expect(await categories(id)).toEqual({
        [`${id}-list`]: 'Promotions',
        [`${id}-personal`]: 'Primary',
        [`${id}-promo`]: 'Promotions',
        [`${id}-updates`]: 'Updates',
      });
    }
  });
});
