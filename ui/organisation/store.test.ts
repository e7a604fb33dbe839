// Organisation's data functions on the real SQLite through the test host.
process.env.TZ = 'Europe/Berlin';

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useClockForTests } from '../providers/clock';
import { ManualClock } from '../providers/testing/manualClock';
import { useStoreHost } from '../store/testing/host';
import { count, insertRow } from '../store/testing/seed';
import type { SqlHandle } from '../store/types';
import { backfillUncategorizedThreads } from './backfill';
import { deliverBundles, getHeldThreadIds, holdThread, setBundleRule } from './bundles';
import {
  getCategoriesForThreads,
  getCategoryUnreadCounts,
  getThreadCategoryWithManual,
  setThreadCategoriesBatch,
  setThreadCategory,
} from './categories';
import { applyFilterRules, insertFilter, type FilterMailActions } from './filters';
import { checkFollowUps, getFollowUpReminder, getThreadsWithFollowUp, setFollowUpReminder } from './followUps';
import { snoozeThread, wakeSnoozedThreads } from './snooze';
import { recordedDb, seedThread } from './testing';

useStoreHost();

let db: SqlHandle;
let statements: string[];
let clock: ManualClock;
let restoreClock: () => void;
beforeEach(async () => {
  ({ db, statements } = await recordedDb());
  clock = new ManualClock(new Date(2027, 2, 6, 9, 30).getTime());
  restoreClock = useClockForTests(clock);
});
afterEach(() => restoreClock());

const categoryOf = (threadId: string) => getThreadCategoryWithManual('acc', threadId, db);
const labelsOf = async (threadId: string) =>
  (await db.select<{ label_id: string }>('SELECT label_id FROM thread_labels WHERE thread_id = $1 ORDER BY label_id', [threadId])).map(
    (r) => r.label_id,
  );

describe('backfill of inbox categories', () => {
  const batchReads = () => statements.filter((q) => q.startsWith('WITH batch')).length;

  it.each([
    [120, 3, 120],
    [50, 2, 50],
    [0, 1, 0],
  ])('%i uncategorised inbox threads: %i batch reads, %i categorised', async (n, reads, result) => {
    for (let k = 0; k < n; k++) await seedThread(db, `t${k}`, ['INBOX'], { lastMessageAt: 10_000 - k });
    statements.length = 0;
    expect(await backfillUncategorizedThreads('acc', 50, db)).toBe(result);
    expect(batchReads()).toBe(reads);
    expect(await count(db, 'thread_categories')).toBe(n);
  });

  it('decides by labels, the newest sender and its List-Unsubscribe; skips threads outside the inbox and rows already set', async () => {
    await seedThread(db, 'labels-only', ['CATEGORY_SOCIAL', 'INBOX']);
    await seedThread(db, 'newest', ['INBOX'], {}, [
      { date: 1, fromAddress: 'friend@example.org' },
      { date: 2, fromAddress: 'noreply@example.org' },
    ]);
    await seedThread(db, 'unsubscribe', ['INBOX'], {}, [{ fromAddress: 'anna@example.org', listUnsubscribe: '<https://u>' }]);
    await seedThread(db, 'archived', ['Label_1'], {}, [{ fromAddress: 'noreply@example.org' }]);
    await seedThread(db, 'manual', ['INBOX'], {}, [{ fromAddress: 'noreply@example.org' }]);
    await setThreadCategory('acc', 'manual', 'Social', true, db);
    expect(await backfillUncategorizedThreads('acc', 50, db)).toBe(3);
    expect(await getCategoriesForThreads('acc', ['labels-only', 'newest', 'unsubscribe', 'archived', 'manual'], db)).toEqual(
      new Map([
        ['labels-only', 'Social'],
        ['newest', 'Updates'],
        ['unsubscribe', 'Promotions'],
        ['manual', 'Social'],
      ]),
    );
    expect(await categoryOf('manual')).toEqual({ category: 'Social', isManual: true });
  });

  it('takes threads without a date after the dated ones, and dated ties across a batch boundary', async () => {
    for (const [id, at] of [['a', 5], ['b', 5], ['c', 5], ['d', null], ['e', null], ['f', 1]] as const) {
      await seedThread(db, id, ['INBOX'], { lastMessageAt: at });
    }
    statements.length = 0;
    expect(await backfillUncategorizedThreads('acc', 2, db)).toBe(6);
    expect(batchReads()).toBe(4);
    expect(await count(db, 'thread_categories')).toBe(6);
  });

  it('reads each batch through the date index, never the whole account', async () => {
    await seedThread(db, 'a', ['INBOX']);
    await backfillUncategorizedThreads('acc', 50, db);
    const read = statements.find((q) => q.startsWith('WITH batch'))!;
    const plan = (await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${read}`, ['acc', 50, 1e15])).map((r) => r.detail);
    expect(plan.filter((d) => d.startsWith('SEARCH t '))).toEqual([
      'SEARCH t USING INDEX idx_threads_date (account_id=? AND last_message_at<?)',
      'SEARCH t USING INDEX idx_threads_date (account_id=? AND last_message_at=?)',
    ]);
  });

  it("never reads a message body", async () => {
    await seedThread(db, 't', ['INBOX'], {}, [{ bodyHtml: '<p>x</p>', bodyText: 'x' }]);
    statements.length = 0;
    await backfillUncategorizedThreads('acc', 50, db);
    expect(statements.some((q) => /body_|m\.\*|SELECT \* FROM messages/.test(q))).toBe(false);
  });
});

describe('thread categories', () => {
  it('an automatic batch leaves a manual row; a manual write turns an automatic row manual', async () => {
    for (const id of ['a', 'b']) await seedThread(db, id, ['INBOX']);
    await setThreadCategory('acc', 'a', 'Social', true, db);
    await setThreadCategory('acc', 'b', 'Updates', false, db);
    await setThreadCategoriesBatch('acc', new Map([['a', 'Promotions'], ['b', 'Promotions']]), db);
    expect([await categoryOf('a'), await categoryOf('b')]).toEqual([
      { category: 'Social', isManual: true },
      { category: 'Promotions', isManual: false },
    ]);
    await setThreadCategory('acc', 'b', 'Primary', true, db);
    expect(await categoryOf('b')).toEqual({ category: 'Primary', isManual: true });
  });

  it('refuses a category outside the five', async () => {
    await seedThread(db, 'a', ['INBOX']);
    await expect(setThreadCategory('acc', 'a', 'Spam', true, db)).rejects.toThrow('setThreadCategory: unknown category Spam');
  });

  it('reads 250 ids in three queries, and none for no ids', async () => {
    await seedThread(db, 't7', ['INBOX']);
    await setThreadCategory('acc', 't7', 'Updates', false, db);
    statements.length = 0;
    const ids = Array.from({ length: 250 }, (_, k) => `t${k}`);
    expect(await getCategoriesForThreads('acc', ids, db)).toEqual(new Map([['t7', 'Updates']]));
    expect(statements).toHaveLength(3);
    expect(await getCategoriesForThreads('acc', [], db)).toEqual(new Map());
    expect(statements).toHaveLength(3);
  });

  it('counts unread inbox threads by category, threads without a row as Primary', async () => {
    await seedThread(db, 'none', ['INBOX']);
    await seedThread(db, 'primary', ['INBOX']);
    await seedThread(db, 'social', ['INBOX']);
    await seedThread(db, 'read', ['INBOX'], { isRead: true });
    await seedThread(db, 'out', ['Label_1']);
    await setThreadCategory('acc', 'primary', 'Primary', false, db);
    await setThreadCategory('acc', 'social', 'Social', false, db);
    await setThreadCategory('acc', 'read', 'Social', false, db);
    await setThreadCategory('acc', 'out', 'Updates', false, db);
    expect(await getCategoryUnreadCounts('acc', db)).toEqual(new Map([['Primary', 2], ['Social', 1]]));
  });

  it('counts from the unread threads alone, reading no label or category row', async () => {
    statements.length = 0;
    await getCategoryUnreadCounts('acc', db);
    const plan = (await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${statements[0]}`, ['acc'])).map((r) => r.detail);
    expect(plan).toContain('SEARCH t USING COVERING INDEX idx_threads_unread (account_id=?)');
    expect(plan.filter((d) => /thread_labels|tl |tc /.test(d)).every((d) => d.includes('COVERING INDEX') || d.includes('PRIMARY KEY'))).toBe(true);
    expect(plan.some((d) => d.startsWith('SCAN'))).toBe(false);
  });
});

describe('filter rules', () => {
  function recorder() {
    const calls: string[] = [];
    const actions: FilterMailActions = {
      addThreadLabel: async (_a, t, l) => void calls.push(`${t} +${l}`),
      removeThreadLabel: async (_a, t, l) => void calls.push(`${t} -${l}`),
      markThreadRead: async (_a, t, ids, read) => void calls.push(`${t} read ${ids.length} ${read}`),
      starThread: async (_a, t, ids, star) => void calls.push(`${t} star ${ids.length} ${star}`),
    };
    return { calls, actions };
  }
  const message = (threadId: string, over: Record<string, unknown> = {}) => ({
    threadId,
    fromName: 'Alice Example',
    fromAddress: 'alice@example.org',
    toAddresses: 'Bob Builder <bob@example.org>',
    subject: 'Quarterly report',
    bodyText: 'numbers',
    bodyHtml: '<p class="invoice">numbers</p>',
    hasAttachments: false,
    ...over,
  });

  it('merges the rules by thread: a label once, then INBOX removed once, then read and star', async () => {
    await insertFilter({ accountId: 'acc', name: 'label', criteria: { from: 'ALICE' }, actions: { applyLabel: 'Label_1' } }, db);
    await insertFilter({ accountId: 'acc', name: 'same label', criteria: { to: 'builder' }, actions: { applyLabel: 'Label_1' } }, db);
    await insertFilter({ accountId: 'acc', name: 'archive', criteria: {}, actions: { archive: true } }, db);
    await insertFilter({ accountId: 'acc', name: 'trash', criteria: { body: 'INVOICE' }, actions: { trash: true, markRead: true, star: true } }, db);
    const { calls, actions } = recorder();
    await applyFilterRules('acc', [message('t1'), message('t1', { subject: 'again' })], actions, db);
    expect(calls).toEqual(['t1 +Label_1', 't1 +TRASH', 't1 +STARRED', 't1 -INBOX', 't1 read 0 true', 't1 star 0 true']);
  });

  it('skips a broken rule and a disabled one; the others still act', async () => {
    await insertFilter({ accountId: 'acc', name: 'off', isEnabled: false, criteria: {}, actions: { trash: true } }, db);
    await insertRow(db, 'filter_rules', { id: 'broken', account_id: 'acc', name: 'b', criteria_json: '{}', actions_json: '{not json' });
    await insertFilter({ accountId: 'acc', name: 'star', criteria: { hasAttachment: true }, actions: { star: true } }, db);
    const { calls, actions } = recorder();
    await applyFilterRules('acc', [message('t1'), message('t2', { hasAttachments: true })], actions, db);
    expect(calls).toEqual(['t2 +STARRED', 't2 star 0 true']);
  });

  it('matches each condition as case-insensitive containment, name and address together', async () => {
    const cases: [Record<string, unknown>, boolean][] = [
      [{ from: 'alice alice' }, false],
      [{ from: 'example alice@' }, true],
      [{ subject: 'REPORT', body: 'class=' }, true],
      [{ subject: 'report', to: 'carol' }, false],
      [{ from: '', to: '' }, true],
    ];
    for (const [k, [criteria]] of cases.entries()) {
      await insertFilter({ accountId: 'acc', name: `r${k}`, criteria, actions: { applyLabel: `L${k}` } }, db);
    }
    const { calls, actions } = recorder();
    await applyFilterRules('acc', [message('t')], actions, db);
    expect(calls).toEqual(cases.flatMap(([, hit], k) => (hit ? [`t +L${k}`] : [])));
  });

  it("one thread's failure ends only that thread's steps", async () => {
    await insertFilter({ accountId: 'acc', name: 'a', criteria: {}, actions: { applyLabel: 'L', archive: true } }, db);
    const calls: string[] = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await applyFilterRules(
      'acc',
      [message('bad'), message('good')],
      {
        addThreadLabel: async (_a, t) => {
          if (t === 'bad') throw new Error('boom');
          calls.push(`${t} +L`);
        },
        removeThreadLabel: async (_a, t) => void calls.push(`${t} -INBOX`),
        markThreadRead: async () => {},
        starThread: async () => {},
      },
      db,
    );
    expect(calls).toEqual(['good +L', 'good -INBOX']);
    expect(error.mock.calls.map((c) => c[0])).toEqual(['Failed to apply filter actions to thread bad:']);
    error.mockRestore();
  });

  it('without enabled rules runs the one query only', async () => {
    statements.length = 0;
    await applyFilterRules('acc', [message('t')], recorder().actions, db);
    expect(statements).toHaveLength(1);
  });
});

describe('bundle delivery', () => {
  const schedule = { days: [6], hour: 9, minute: 30 };
  async function held(account = 'acc') {
    await seedThread(db, `${account}-n1`, ['INBOX'], { accountId: account });
    await seedThread(db, `${account}-n2`, ['INBOX'], { accountId: account });
    await setBundleRule(account, 'Newsletters', true, true, schedule, db);
    const later = Math.floor(clock.nowMs() / 1000) + 7 * 86_400;
    await holdThread(account, `${account}-n1`, 'Newsletters', later, db);
    await holdThread(account, `${account}-n2`, 'Newsletters', later, db);
  }

  it('releases once per window with one event; the run 60 s later and an empty release change nothing', async () => {
    await held();
    const raiseSyncDone = vi.fn();
    expect(await getHeldThreadIds('acc', db)).toEqual(new Set(['acc-n1', 'acc-n2']));
    await deliverBundles({ raiseSyncDone, on: db });
    expect(raiseSyncDone).toHaveBeenCalledTimes(1);
    expect(await getHeldThreadIds('acc', db)).toEqual(new Set());
    const delivered = (await db.select<{ t: number }>('SELECT last_delivered_at AS t FROM bundle_rules', []))[0].t;
    expect(delivered).toBe(Math.floor(clock.nowMs() / 1000));

    await holdThread('acc', 'acc-n1', 'Newsletters', delivered + 86_400, db);
    clock.advance(60_000);
    await deliverBundles({ raiseSyncDone, on: db });
    expect(raiseSyncDone).toHaveBeenCalledTimes(1);
    expect(await getHeldThreadIds('acc', db)).toEqual(new Set(['acc-n1']));

    await db.execute('DELETE FROM bundled_threads', []);
    clock.advance(7 * 86_400_000 - 60_000);
    await deliverBundles({ raiseSyncDone, on: db });
    expect(raiseSyncDone).toHaveBeenCalledTimes(1);
    expect((await db.select<{ t: number }>('SELECT last_delivered_at AS t FROM bundle_rules', []))[0].t).toBe(delivered);
  });

  it('outside the window, or for an inactive account, nothing is released', async () => {
    await insertRow(db, 'accounts', { id: 'off', email: 'off@example.org', is_active: 0 });
    await held();
    await held('off');
    const raiseSyncDone = vi.fn();
    clock.advance(2 * 60_000);
    await deliverBundles({ raiseSyncDone, on: db });
    expect(await count(db, 'bundled_threads')).toBe(4);
    clock.advance(-2 * 60_000);
    await deliverBundles({ raiseSyncDone, on: db });
    expect(raiseSyncDone).toHaveBeenCalledTimes(1);
    expect(await getHeldThreadIds('off', db)).toEqual(new Set(['off-n1', 'off-n2']));
  });
});

describe('snooze', () => {
  const snoozed = async () =>
    (await db.select<{ id: string; is_snoozed: number; snooze_until: number | null }>(
      'SELECT id, is_snoozed, snooze_until FROM threads ORDER BY id',
      [],
    )).map((r) => [r.id, r.is_snoozed, r.snooze_until]);

  it('wakes every due thread in one transaction with one event: back in the inbox, out of Snoozed, a trashed one stays in Trash', async () => {
    const now = Math.floor(clock.nowMs() / 1000);
    await seedThread(db, 'a', ['INBOX', 'Label_1']);
    await seedThread(db, 'b', ['INBOX']);
    await seedThread(db, 'c', ['INBOX']);
    await seedThread(db, 'later', ['INBOX']);
    await snoozeThread('acc', 'a', now - 10, db);
    await snoozeThread('acc', 'b', now, db);
    await snoozeThread('acc', 'c', now - 5, db);
    await snoozeThread('acc', 'later', now + 1, db);
    await insertRow(db, 'thread_labels', { account_id: 'acc', thread_id: 'c', label_id: 'TRASH' });
    expect(await labelsOf('a')).toEqual(['Label_1', 'SNOOZED']);

    const raiseSyncDone = vi.fn();
    statements.length = 0;
    expect(await wakeSnoozedThreads({ raiseSyncDone, on: db })).toBe(3);
    expect(statements.filter((q) => /^BEGIN/.test(q))).toHaveLength(1);
    expect(raiseSyncDone).toHaveBeenCalledTimes(1);
    expect(await snoozed()).toEqual([
      ['a', 0, null],
      ['b', 0, null],
      ['c', 0, null],
      ['later', 1, now + 1],
    ]);
    expect([await labelsOf('a'), await labelsOf('b'), await labelsOf('c'), await labelsOf('later')]).toEqual([
      ['INBOX', 'Label_1'],
      ['INBOX'],
      ['TRASH'],
      ['SNOOZED'],
    ]);
    expect(await wakeSnoozedThreads({ raiseSyncDone, on: db })).toBe(0);
    expect(raiseSyncDone).toHaveBeenCalledTimes(1);
  });

  it.each([NaN, Infinity])('refuses the wake-up time %s and changes nothing', async (until) => {
    await seedThread(db, 'a', ['INBOX']);
    await expect(snoozeThread('acc', 'a', until, db)).rejects.toThrow(`snoozeThread: the wake-up time ${until} is not a time`);
    expect([await snoozed(), await labelsOf('a')]).toEqual([[['a', 0, null]], ['INBOX']]);
  });
});

describe('follow-up reminders', () => {
  async function reminderOn(thread: string, later: { fromAddress: string | null }[]) {
    await seedThread(db, thread, ['INBOX'], { subject: `About ${thread}` }, [
      { date: 100, fromAddress: 'acc@example.org' },
      ...later.map((m, k) => ({ date: 200 + k, ...m })),
    ]);
    await setFollowUpReminder('acc', thread, `${thread}-m0`, Math.floor(clock.nowMs() / 1000), db);
  }
  const statusOf = async (thread: string) =>
    (await db.select<{ status: string }>('SELECT status FROM follow_up_reminders WHERE thread_id = $1', [thread]))[0]?.status;

  it("another sender's reply cancels silently; only the user's own later mail, by case or alias, triggers", async () => {
    await insertRow(db, 'send_as_aliases', { id: 'al', account_id: 'acc', email: 'Me.Alias@Example.org' });
    await reminderOn('replied', [{ fromAddress: 'acc@example.org' }, { fromAddress: 'friend@example.org' }]);
    await reminderOn('case', [{ fromAddress: 'ACC@Example.ORG' }]);
    await reminderOn('alias', [{ fromAddress: 'me.alias@example.org' }]);
    await reminderOn('nobody', [{ fromAddress: null }]);
    await reminderOn('gone', [{ fromAddress: 'friend@example.org' }]);
    await db.execute("DELETE FROM messages WHERE id = 'gone-m0'", []);
    await seedThread(db, 'future', ['INBOX'], {}, [{ date: 100 }]);
    await setFollowUpReminder('acc', 'future', 'future-m0', Math.floor(clock.nowMs() / 1000) + 60, db);

    const notifyFollowUp = vi.fn();
    const raiseSyncDone = vi.fn();
    await checkFollowUps({ notifyFollowUp, raiseSyncDone, on: db });
    expect(await Promise.all(['replied', 'case', 'alias', 'nobody', 'gone', 'future'].map(statusOf))).toEqual([
      'cancelled',
      'triggered',
      'triggered',
      'triggered',
      'triggered',
      'pending',
    ]);
    expect(notifyFollowUp.mock.calls.map((c) => c[2] + ':' + c[1] + ':' + c[0]).sort()).toEqual([
      'acc:alias:About alias',
      'acc:case:About case',
      'acc:gone:About gone',
      'acc:nobody:About nobody',
    ]);
    expect(raiseSyncDone).toHaveBeenCalledTimes(1);
    expect(await getThreadsWithFollowUp('acc', ['replied', 'case', 'future'], db)).toEqual(new Set(['future']));
  });

  it('set twice: one pending row with the second values; a triggered one becomes pending again', async () => {
    await seedThread(db, 't', ['INBOX'], {}, [{ date: 1 }, { date: 2 }]);
    await setFollowUpReminder('acc', 't', 't-m0', 1_000, db);
    const first = await getFollowUpReminder('acc', 't', db);
    await db.execute("UPDATE follow_up_reminders SET status = 'triggered'", []);
    await setFollowUpReminder('acc', 't', 't-m1', 2_000, db);
    const second = await getFollowUpReminder('acc', 't', db);
    expect(await count(db, 'follow_up_reminders')).toBe(1);
    expect(second).toMatchObject({ id: first!.id, message_id: 't-m1', remind_at: 2_000, status: 'pending' });
  });

  it('no due reminder: no event', async () => {
    const raiseSyncDone = vi.fn();
    await checkFollowUps({ notifyFollowUp: vi.fn(), raiseSyncDone, on: db });
    expect(raiseSyncDone).not.toHaveBeenCalled();
  });
});
