// The sync manager's queue, routing and timer, with passes that only record
// what they were asked for and finish when the test says so, on the real
// store and the engines' clock in the test's hand.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { insertImapAccount, updateAccountSyncState } from '../store/accounts';
import { runMigrations } from '../store/index';
import { setSetting } from '../store/settings';
import { getDb } from '../store/store';
import { quietLog, useStoreHost } from '../store/testing/host';
import { threadRecord } from '../store/testing/mail';
import { upsertThread } from '../store/threads';
import { useClockForTests } from './clock';
import { setImapSyncEngines, type ImapSyncEngines, type ImapSyncProgress } from './syncEngines';
import {
  forceFullSync,
  onSyncStatus,
  resyncAccount,
  parseSyncPeriod,
  resetSyncManagerForTests,
  setDeltaOnly,
  setSyncHooks,
  startBackgroundSync,
  stopBackgroundSync,
  SYNC_INTERVAL_MS,
  triggerSync,
} from './syncManager';
import { ManualClock } from './testing/manualClock';

useStoreHost();

let passes: string[];
let statuses: string[];
let clock: ManualClock;
let undoClock: () => void;
// Passes wait here until released, one release per pass, in order.
let held: (() => void)[];
let holding: boolean;
let deltaMessages: unknown[];
let progressOf: ImapSyncProgress[];

const settle = async () => {
  for (let i = 0; i < 50; i++) await new Promise((r) => setImmediate(r));
};

async function account(id: string, historyId: string | null = 'imap-synced-1') {
  await insertImapAccount({
    id, email: `${id}@example.org`, displayName: null, avatarUrl: null, imapHost: 'h', imapPort: 993,
    imapSecurity: 'tls', smtpHost: 'h', smtpPort: 465, smtpSecurity: 'tls', authMethod: 'password', password: 'p',
    acceptInvalidCerts: false,
  });
  if (historyId) await updateAccountSyncState(id, historyId);
}

const hold = async () => {
  if (holding) await new Promise<void>((r) => held.push(r));
};

const engines: ImapSyncEngines = {
  async imapInitialSync(accountId, days, onProgress) {
    passes.push(`initial ${accountId} ${days}`);
    for (const p of progressOf) onProgress?.(p);
    await hold();
  },
  async imapDeltaSync(accountId, days) {
    passes.push(`delta ${accountId} ${days}`);
    await hold();
    return { messages: deltaMessages };
  },
};

beforeAll(async () => {
  await runMigrations(quietLog);
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await db.execute("DELETE FROM settings WHERE key = 'sync_period_days'");
  resetSyncManagerForTests();
  passes = [];
  statuses = [];
  held = [];
  holding = false;
  deltaMessages = [{}];
  progressOf = [];
  clock = new ManualClock();
  undoClock = useClockForTests(clock);
  setImapSyncEngines(engines);
  setSyncHooks({ syncAccountCalendars: async () => {} });
  onSyncStatus((id, status, progress, error) =>
    statuses.push(
      [id, status, progress ? `${progress.phase} ${progress.current}/${progress.total}` : '', error ?? '']
        .filter((part) => part !== '')
        .join(' '),
    ),
  );
});

afterEach(() => {
  resetSyncManagerForTests();
  undoClock();
});

// The store is another process away: wait for what is expected, not for a
// number of turns.
const until = (check: () => void) => vi.waitFor(check, { timeout: 3000, interval: 5 });

const releaseNext = async () => {
  await until(() => expect(held.length).toBeGreaterThan(0));
  held.shift()!();
};

describe('one run at a time', () => {
  it('an account asked for during a run that holds it runs again after it', async () => {
    await account('A');
    await account('B');
    holding = true;
    const first = triggerSync(['A', 'B']);
    await until(() => expect(held).toHaveLength(1));
    let joinedDone = false;
    const joined = triggerSync(['A']).then(() => (joinedDone = true));
    await releaseNext(); // A
    await releaseNext(); // B
    expect(joinedDone).toBe(false);
    await releaseNext(); // A again
    await Promise.all([first, joined]);
    expect(passes).toEqual(['delta A 365', 'delta B 365', 'delta A 365']);
  });

  it('two requests during one run, [B] then [A, B], give one further run for [B, A]', async () => {
    await account('A');
    await account('B');
    await account('C');
    holding = true;
    const first = triggerSync(['C']);
    await until(() => expect(held).toHaveLength(1));
    const b = triggerSync(['B']);
    const ab = triggerSync(['A', 'B']);
    for (let i = 0; i < 3; i++) await releaseNext();
    await Promise.all([first, b, ab]);
    expect(passes).toEqual(['delta C 365', 'delta B 365', 'delta A 365']);
  });
});

describe('an account pass', () => {
  it.each([
    [null, 365],
    ['abc', 365],
    ['0', 365],
    ['30', 30],
    ['90days', 90],
    [' 180', 180],
  ])('"sync_period_days" %s gives %i days', async (value, days) => {
    expect(parseSyncPeriod(value)).toBe(days);
    await account('A', null);
    if (value !== null) await setSetting('sync_period_days', value);
    await triggerSync(['A']);
    expect(passes).toEqual([`initial A ${days}`]);
  });

  it('a removed account reports "error" with "Account not found" and the next still runs', async () => {
    await account('B');
    await triggerSync(['gone', 'B']);
    expect(statuses).toEqual(['gone error Account not found', 'B syncing', 'B done']);
    expect(passes).toEqual(['delta B 365']);
  });

  it('a failing pass reports its text; the run goes on', async () => {
    await account('A');
    await account('B');
    setImapSyncEngines({
      imapDeltaSync: async (id) => {
        if (id === 'A') throw 'LOGIN failed: Authentication failed';
        passes.push(`delta ${id}`);
        return { messages: [{}] };
      },
    });
    await triggerSync(['A', 'B']);
    expect(statuses).toEqual(['A syncing', 'A error LOGIN failed: Authentication failed', 'B syncing', 'B done']);
  });

  it('progress of a full pass is reported with the mapped phases', async () => {
    await account('A', null);
    progressOf = [
      { phase: 'folders', current: 0, total: 3 },
      { phase: 'messages', current: 20, total: 40, folder: 'INBOX' },
      { phase: 'storing_threads', current: 1, total: 2 },
    ];
    await triggerSync(['A']);
    expect(statuses).toEqual(['A syncing', 'A syncing labels 0/3', 'A syncing messages 20/40', 'A syncing threads 1/2', 'A done']);
  });

  it('an empty delta on an account with no threads runs one full pass, once per page life', async () => {
    await account('A');
    deltaMessages = [];
    await triggerSync(['A']);
    expect(passes).toEqual(['delta A 365', 'initial A 365']);
    const rows = await (await getDb()).select<{ history_id: string | null }>("SELECT history_id FROM accounts WHERE id = 'A'");
    expect(rows[0].history_id).toBeNull();
    await updateAccountSyncState('A', 'imap-synced-2');
    await triggerSync(['A']);
    expect(passes).toEqual(['delta A 365', 'initial A 365', 'delta A 365']);
  });

  it('an empty delta on an account with threads stays a delta', async () => {
    await account('A');
    await upsertThread(threadRecord('t', { accountId: 'A' }));
    deltaMessages = [];
    await triggerSync(['A']);
    expect(passes).toEqual(['delta A 365']);
  });

  it('a pop-out window runs deltas only, even for an account never synchronised', async () => {
    await account('A', null);
    deltaMessages = [];
    setDeltaOnly(true);
    await triggerSync(['A']);
    expect(passes).toEqual(['delta A 365']);
  });

  it('a calendar-only account reports syncing and done and only its calendars run', async () => {
    const db = await getDb();
    await db.execute(
      "INSERT INTO accounts (id, email, provider) VALUES ('cal', 'c@example.org', 'caldav')",
    );
    const calendars: string[] = [];
    setSyncHooks({ syncAccountCalendars: async (id) => void calendars.push(id) });
    await triggerSync(['cal']);
    expect(statuses).toEqual(['cal syncing', 'cal done']);
    expect(calendars).toEqual(['cal']);
    expect(passes).toEqual([]);
  });
});

describe('background timer', () => {
  it('with the immediate run skipped, the first run comes after 15 s, then every 15 s', async () => {
    await account('A');
    await account('B');
    startBackgroundSync(['A'], true);
    clock.advance(SYNC_INTERVAL_MS - 1);
    await settle();
    // A run the timer had started would hold the queue: B's run would
    // follow it, and A's pass show first.
    await triggerSync(['B']);
    expect(passes).toEqual(['delta B 365']);
    passes = [];
    clock.advance(1);
    await until(() => expect(passes).toEqual(['delta A 365']));
    clock.advance(SYNC_INTERVAL_MS);
    await until(() => expect(passes).toEqual(['delta A 365', 'delta A 365']));
    stopBackgroundSync();
    clock.advance(SYNC_INTERVAL_MS);
    await settle();
    await triggerSync(['B']);
    expect(passes).toEqual(['delta A 365', 'delta A 365', 'delta B 365']);
  });

  it('a new start replaces the old timer and runs at once', async () => {
    await account('A');
    await account('B');
    startBackgroundSync(['A'], true);
    startBackgroundSync(['B']);
    await until(() => expect(passes).toEqual(['delta B 365']));
    clock.advance(SYNC_INTERVAL_MS);
    await until(() => expect(passes).toEqual(['delta B 365', 'delta B 365']));
  });
});

describe('onSyncStatus', () => {
  it('only the latest listener hears; the first remover removes the second', async () => {
    await account('A');
    const first: string[] = [];
    const second: string[] = [];
    const removeFirst = onSyncStatus((id, s) => first.push(s));
    onSyncStatus((id, s) => second.push(s));
    await triggerSync(['A']);
    removeFirst();
    await triggerSync(['A']);
    expect(first).toEqual([]);
    expect(second).toEqual(['syncing', 'done']);
  });
});

describe('full and per-account resynchronisation', () => {
  it('forceFullSync clears each history id, then runs full passes over the list', async () => {
    await account('A');
    await account('B');
    await forceFullSync(['A', 'B']);
    expect(passes).toEqual(['initial A 365', 'initial B 365']);
  });

  it("resyncAccount drops the account's threads and messages, keeps the other account's, then runs a full pass", async () => {
    await account('A');
    await account('B');
    await upsertThread(threadRecord('ta', { accountId: 'A' }));
    await upsertThread(threadRecord('tb', { accountId: 'B' }));
    await resyncAccount('A');
    const rows = await (await getDb()).select<{ id: string }>('SELECT id FROM threads ORDER BY id');
    expect(rows.map((r) => r.id)).toEqual(['tb']);
    expect(passes).toEqual(['initial A 365']);
  });
});
