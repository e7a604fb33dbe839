// The hosted-mail passes against the loopback fake of the service and the
// real store: what is fetched, what is stored, what is retried and what
// leaves the store, and what the delta raises for new mail.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startHostedMailFake, type HostedMailFake } from '../../../tests/servers/hosted-mail/fake';
import { getAccount, insertAccount, updateAccountSyncState } from '../../store/accounts';
import { getRetryThreadIds } from '../../store/hostedSyncState';
import { runMigrations } from '../../store/index';
import { setSetting } from '../../store/settings';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { muteThread } from '../../store/threads';
import { enqueuePendingOperation } from '../offlineQueue';
import { onSyncStatus, resetSyncManagerForTests, setSyncHooks, triggerSync } from '../syncManager';
import {
  gmailDeltaSync,
  gmailInitialSync,
  HISTORY_EXPIRED,
  periodQuery,
  syncHostedAccount,
  type HostedSyncProgress,
} from './gmailSync';
import { resetNewMailHooks, setNewMailHooks } from './newMailHooks';
import { resetOrganisationHooks, setOrganisationHooks } from './organisationHooks';
import { GmailClient } from './gmailClient';

useStoreHost();

const ACC = 'hosted-1';
let fake: HostedMailFake;
let client: GmailClient;
let notified: string[];

beforeAll(async () => {
  fake = await startHostedMailFake();
  await runMigrations(quietLog);
});

afterAll(async () => {
  await fake?.stop();
});

beforeEach(async () => {
  await fake.reset();
  client = new GmailClient(ACC, 'client-id', { accessToken: 'test-token', refreshToken: 'r', expiresAt: Math.floor(Date.now() / 1000) + 3600 }, null, {
    apiBase: fake.apiBase,
  });
  const db = await getDb();
  await db.execute('DELETE FROM accounts', []);
  await db.execute('DELETE FROM pending_operations', []);
  await db.execute("DELETE FROM settings WHERE key IN ('smart_notifications', 'notify_categories', 'auto_archive_categories')", []);
  await insertAccount({ id: ACC, email: 'me@example.com', displayName: null, avatarUrl: null, accessToken: 'a', refreshToken: 'r', tokenExpiresAt: 0 });
  notified = [];
  setNewMailHooks({
    shouldNotify: (smart, categories, vips, category, from) =>
      !smart || (!!from && vips.has(from)) || categories.has(category ?? 'Primary'),
    getVipSenders: async () => new Set(['vip@example.com']),
    notifyNewMail: (title, subject, threadId) => void notified.push(`${title}|${subject}|${threadId}`),
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  resetNewMailHooks();
  resetOrganisationHooks();
});

interface StoredThread {
  id: string;
  subject: string | null;
  message_count: number;
  labels: string | null;
  messages: string | null;
}

async function stored(): Promise<StoredThread[]> {
  return (await getDb()).select<StoredThread>(
    `SELECT t.id, t.subject, t.message_count,
       (SELECT group_concat(label_id, ' ') FROM (SELECT label_id FROM thread_labels l
          WHERE l.account_id = t.account_id AND l.thread_id = t.id ORDER BY label_id)) AS labels,
       (SELECT group_concat(id, ' ') FROM (SELECT id FROM messages m
          WHERE m.account_id = t.account_id AND m.thread_id = t.id ORDER BY id)) AS messages
     FROM threads t WHERE t.account_id = $1 ORDER BY t.id`,
    [ACC],
  );
}

const storedIds = async () => (await stored()).map((t) => t.id);
const historyIdOf = async () => (await getAccount(ACC))?.history_id ?? null;
const threadFetches = async () => (await fake.requests()).filter((r) => r.method === 'GET' && r.path.startsWith('/threads/'));

const mail = (subject: string, extra: { threadId?: string; labelIds?: string[]; id?: string; raw?: string } = {}) => ({
  fixture: 'plain.eml',
  subject,
  ...extra,
});

// A full pass on the mailbox as it stands; the fake's log starts empty after it.
async function initial(): Promise<void> {
  await gmailInitialSync(client, ACC, 365);
  await fake.clearRequests();
}

async function delta(): Promise<void> {
  await gmailDeltaSync(client, ACC, (await historyIdOf())!);
}

describe('the full pass', () => {
  it('fetches 137 threads of two pages once each, ten at most in flight, and starts from the profile', async () => {
    const { messages } = await fake.addMail(...Array.from({ length: 137 }, (_, i) => mail(`m${i}`)));
    // Slow answers for some fetches, so that the pass has every worker busy.
    await fake.script(...messages.slice(0, 40).map((m) => ({ path: `/threads/${m.threadId}`, method: 'GET', delayMs: 30 })));
    const before = (await fake.state()).historyId;
    const progress: HostedSyncProgress[] = [];
    await gmailInitialSync(client, ACC, 365, (p) => progress.push(p));

    const fetches = await threadFetches();
    expect(fetches).toHaveLength(137);
    expect(new Set(fetches.map((r) => r.path)).size).toBe(137);
    expect(Math.max(...fetches.map((r) => r.inFlight))).toBeLessThanOrEqual(10);
    expect(Math.max(...fetches.map((r) => r.inFlight))).toBeGreaterThan(1);
    const listings = (await fake.requests()).filter((r) => r.path === '/threads');
    expect(listings.map((r) => new URLSearchParams(r.query).get('maxResults'))).toEqual(['100', '100']);
    expect(listings.every((r) => /^after:\d{4}\/\d{1,2}\/\d{1,2}$/.test(new URLSearchParams(r.query).get('q') ?? ''))).toBe(true);
    expect(await storedIds()).toHaveLength(137);
    expect(await historyIdOf()).toBe(before);
    expect(BigInt(before)).toBeGreaterThan(2n ** 53n);

    const phases = progress.map((p) => `${p.phase} ${p.current}/${p.total}`);
    expect(phases.slice(0, 5)).toEqual(['labels 0/1', 'labels 1/1', 'threads 0/0', 'threads 100/200', 'threads 137/137']);
    expect(phases.filter((p) => p.startsWith('messages '))).toHaveLength(137);
    expect(phases.at(-1)).toBe('done 137/137');
  }, 60_000);

  it('mail that arrives while it runs reaches the next delta, though later changes of listed threads came first', async () => {
    const added = await fake.addMail(...Array.from({ length: 12 }, (_, i) => mail(`listed${i}`)));
    const listedFirst = (await client.listThreads({ maxResults: 100 })).threads!.map((t) => t.id);
    await fake.clearRequests();
    const lastListed = listedFirst[11];
    // New mail arrives on the first fetch; the twelfth listed thread (fetched
    // only once a worker is free) receives a reply after it, so its history
    // id is above the new mail's.
    await fake.script(
      { path: `/threads/${listedFirst[0]}`, method: 'GET', addMail: mail('arrived meanwhile', { id: 'late-1' }) },
      { path: `/threads/${lastListed}`, method: 'GET', addMail: mail('reply', { threadId: lastListed, id: 'late-2' }) },
    );
    await initial();
    expect(await storedIds()).not.toContain('late-1');
    expect(added.messages).toHaveLength(12);
    await delta();
    expect(await storedIds()).toContain('late-1');
    expect((await stored()).find((t) => t.id === lastListed)?.message_count).toBe(2);
  });

  it('an empty mailbox starts from the profile, not from "0"', async () => {
    await gmailInitialSync(client, ACC, 365);
    expect(await historyIdOf()).toBe((await fake.state()).historyId);
    await fake.addMail(mail('first'));
    await delta();
    expect((await stored()).map((t) => t.subject)).toEqual(['first']);
  });

  it('asks for the calendar date of the period, without leading zeros', () => {
    expect(periodQuery(30, new Date(2023, 2, 5, 12))).toBe('after:2023/2/3');
    expect(periodQuery(365, new Date(2024, 0, 9))).toBe('after:2023/1/9');
  });
});

describe('threads that could not be stored', () => {
  it.each(['base64', 'labelIds'] as const)('a message with a %s fault fails its thread alone, which is stored once served whole', async (flaw) => {
    const { messages } = await fake.addMail(mail('good'), mail('bad'));
    const bad = messages[1].threadId;
    await fake.flaw({ threadId: bad }, flaw);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await initial();
    expect(await storedIds()).toEqual([messages[0].threadId]);
    expect(errors.mock.calls.map((c) => c[0])).toContain(`Failed to sync thread ${bad}:`);
    expect(await getRetryThreadIds(ACC)).toEqual([bad]);

    await delta();
    expect(await storedIds()).toEqual([messages[0].threadId]);
    await fake.flaw({ threadId: bad }, null);
    await delta();
    expect((await storedIds()).sort()).toEqual([messages[0].threadId, bad].sort());
    expect(await getRetryThreadIds(ACC)).toEqual([]);
  });

  it('a thread answering 500 on three passes is stored by the next delta, while the history id moves on', async () => {
    const { messages } = await fake.addMail(mail('flaky'));
    const id = messages[0].threadId;
    const fail = { path: `/threads/${id}`, method: 'GET', status: 500, body: { error: { code: 500, message: 'Backend Error' } } };
    await fake.script(fail, fail, fail);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await initial();
    await fake.addMail(mail('other'));
    await delta();
    const moved = await historyIdOf();
    expect(moved).toBe((await fake.state()).historyId);
    await delta();
    expect(await storedIds()).not.toContain(id);
    await delta();
    expect(await storedIds()).toContain(id);
    expect((await threadFetches()).filter((r) => r.path === `/threads/${id}`)).toHaveLength(3);
  });

  it('a thread with two pending local operations is skipped with a line naming 2, and stored later', async () => {
    const { messages } = await fake.addMail(mail('busy'));
    const id = messages[0].threadId;
    await initial();
    await fake.addMail(mail('busy reply', { threadId: id }));
    const first = await enqueuePendingOperation(ACC, 'archive', id, {});
    const second = await enqueuePendingOperation(ACC, 'star', id, { starred: true });
    const lines = vi.spyOn(console, 'log').mockImplementation(() => {});
    await delta();
    expect(lines.mock.calls.map((c) => c[0])).toContain(`[deltaSync] Skipping thread ${id}: has 2 pending local ops`);
    expect(await threadFetches()).toEqual([]);
    expect((await stored())[0].message_count).toBe(1);

    const db = await getDb();
    await db.execute('DELETE FROM pending_operations WHERE id IN ($1, $2)', [first, second]);
    await delta();
    expect((await stored())[0].message_count).toBe(2);
  });
});

describe('the delta', () => {
  it('fetches a thread named in three records once', async () => {
    const { messages } = await fake.addMail(mail('thrice'));
    const id = messages[0].threadId;
    await initial();
    await fake.addMail(mail('again', { threadId: id }));
    await fake.changeLabels({ threadId: id }, ['STARRED'], []);
    await fake.changeLabels({ threadId: id }, [], ['UNREAD']);
    await delta();
    expect((await threadFetches()).map((r) => r.path)).toEqual([`/threads/${id}`]);
    expect((await stored())[0]).toMatchObject({ message_count: 2, labels: 'INBOX STARRED' });
  });

  it('with nothing changed stores the last history id and fetches nothing', async () => {
    await fake.addMail(mail('quiet'));
    await initial();
    await updateAccountSyncState(ACC, (await fake.state()).historyId);
    await delta();
    expect((await fake.requests()).map((r) => r.path)).toEqual(['/history']);
    expect(await historyIdOf()).toBe((await fake.state()).historyId);
  });

  it('removes a message deleted on the server, and a thread the server no longer has', async () => {
    const { messages } = await fake.addMail(mail('keep'), mail('gone'));
    const [keep, gone] = messages;
    await fake.addMail(mail('second of keep', { threadId: keep.threadId, id: 'keep-2' }));
    await initial();
    expect((await stored()).map((t) => [t.id, t.messages]).sort()).toEqual(
      [[keep.threadId, [keep.id, 'keep-2'].sort().join(' ')], [gone.threadId, gone.id]].sort(),
    );
    await fake.deleteMail({ messageId: 'keep-2' });
    await fake.deleteMail({ threadId: gone.threadId });
    await delta();
    expect((await stored()).map((t) => [t.id, t.messages, t.message_count])).toEqual([[keep.threadId, keep.id, 1]]);
    expect(await getRetryThreadIds(ACC)).toEqual([]);
  });

  it('keeps a thread gone from the server while a local operation on it waits', async () => {
    const { messages } = await fake.addMail(mail('waiting'));
    const id = messages[0].threadId;
    await initial();
    await fake.deleteMail({ threadId: id });
    // The operation is queued after the history was read would be the race;
    // here it is already there, so the thread is skipped before any fetch.
    await enqueuePendingOperation(ACC, 'star', id, { starred: true });
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await delta();
    expect(await storedIds()).toEqual([id]);
    await (await getDb()).execute('DELETE FROM pending_operations', []);
    await delta();
    expect(await storedIds()).toEqual([]);
  });

  it.each([
    { name: 'a 404 from the history read', reply: { status: 404 }, expected: HISTORY_EXPIRED },
    { name: 'a 500 from the history read', reply: { status: 500 }, expected: 'Gmail API error: 500' },
  ])('$name', async ({ reply, expected }) => {
    await initial();
    await fake.script({ path: '/history', ...reply, body: { error: { code: reply.status, message: 'x' } } });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(delta()).rejects.toThrow(expected);
  });

  it('an expired start id runs the full pass in the same run; a 500 fails the run', async () => {
    await fake.addMail(mail('before'));
    await initial();
    const old = await historyIdOf();
    await fake.addMail(mail('after expiry'));
    await fake.expireHistory();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await syncHostedAccount(async () => client, ACC, 365);
    expect((await stored()).map((t) => t.subject).sort()).toEqual(['after expiry', 'before']);
    expect((await fake.requests()).map((r) => `${r.path} `).slice(0, 3)).toEqual(['/history ', '/labels ', '/profile ']);
    expect(await historyIdOf()).not.toBe(old);

    await fake.script({ path: '/history', status: 500, body: { error: { code: 500, message: 'x' } } });
    await expect(syncHostedAccount(async () => client, ACC, 365)).rejects.toThrow('Gmail API error: 500');
  });

  it('the full pass after an expired history leaves a thread with queued operations alone; the delta after the replay brings it', async () => {
    const { messages } = await fake.addMail(mail('queued'));
    const id = messages[0].threadId;
    await initial();
    await fake.expireHistory();
    await fake.addMail(mail('queued reply', { threadId: id }));
    const op = await enqueuePendingOperation(ACC, 'markRead', id, { read: true });
    const lines = vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await syncHostedAccount(async () => client, ACC, 365);
    expect(lines.mock.calls.map((c) => c[0])).toContain(`[initialSync] Skipping thread ${id}: has 1 pending local ops`);
    expect((await threadFetches()).filter((r) => r.path === `/threads/${id}`)).toEqual([]);
    expect((await stored())[0].message_count).toBe(1);

    await (await getDb()).execute('DELETE FROM pending_operations WHERE id = $1', [op]);
    await delta();
    expect((await stored())[0].message_count).toBe(2);
  });

  it('through the sync manager: an expired history ends "done" after the full pass, a 500 ends "error" with its text', async () => {
    resetSyncManagerForTests();
    const statuses: string[] = [];
    onSyncStatus((_id, status, progress, error) => statuses.push([status, progress?.phase ?? '', error ?? ''].join(' ').trim()));
    setSyncHooks({
      syncGmailAccount: (id, days, report) => syncHostedAccount(async () => client, id, days, report),
      syncAccountCalendars: async () => {},
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    try {
      await fake.addMail(mail('kept'));
      await initial();
      await fake.expireHistory();
      await triggerSync([ACC]);
      expect(statuses).toContain('syncing labels');
      expect(statuses.at(-1)).toBe('done');

      statuses.length = 0;
      await fake.script({ path: '/history', status: 500, body: { error: { code: 500, message: 'Backend Error' } } });
      await triggerSync([ACC]);
      expect(statuses.at(-1)).toMatch(/^error  Gmail API error: 500 /);
    } finally {
      resetSyncManagerForTests();
    }
  });

  it("archives a muted thread's new inbox mail on the server, without a notification", async () => {
    const { messages } = await fake.addMail(mail('muted', { labelIds: ['INBOX'] }));
    const id = messages[0].threadId;
    await initial();
    await muteThread(ACC, id);
    await fake.addMail(mail('muted again', { threadId: id }));
    await delta();
    const onServer = (await fake.state()).threads.find((t) => t.id === id)!;
    expect(onServer.messages.flatMap((m) => m.labelIds)).not.toContain('INBOX');
    expect((await stored())[0].labels).toBe('UNREAD');
    expect(notified).toEqual([]);
  });

  it.each([
    { name: 'smart, Primary listed', settings: {}, expected: 3 },
    { name: 'smart, Primary not listed', settings: { notify_categories: 'Updates' }, expected: 0 },
    { name: 'not smart', settings: { smart_notifications: 'false', notify_categories: 'Updates' }, expected: 3 },
  ])('new unread inbox mail notifies: $name', async ({ settings, expected }) => {
    await initial();
    for (const [key, value] of Object.entries(settings)) await setSetting(key, value);
    await fake.addMail(mail('n1'), mail('n2'), mail('n3'), mail('read one', { labelIds: ['INBOX'] }));
    await delta();
    expect(notified).toHaveLength(expected);
    if (expected > 0) expect(notified[0]).toMatch(/^Ada Lovelace\|n\d\|/);
  });

  it('a VIP sender notifies outside the listed categories', async () => {
    await initial();
    await setSetting('notify_categories', 'Updates');
    const vip = 'From: vip@example.com\r\nTo: me@example.com\r\nSubject: From a VIP\r\n\r\nHi\r\n';
    await fake.addMail({ raw: vip }, mail('not a vip'));
    await delta();
    expect(notified).toEqual([expect.stringMatching(/^vip@example\.com\|From a VIP\|/)]);
  });

  it('hands new unread inbox mail to the filter rules and smart labels, and a failing filter fails nothing', async () => {
    const filtered: string[] = [];
    const smart: string[] = [];
    setOrganisationHooks({
      applyFilterRules: async (_acc, list) => {
        filtered.push(...list.map((m) => m.subject ?? ''));
        throw new Error('rule broke');
      },
      applySmartLabelsToMessages: async (_acc, list) => void smart.push(...list.map((m) => m.subject ?? '')),
    });
    await initial();
    await fake.addMail(mail('f1'), mail('seen', { labelIds: ['INBOX'] }));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await delta();
    expect(filtered).toEqual(['f1']);
    await vi.waitFor(() => expect(smart).toEqual(['f1']));
    expect(errors.mock.calls.some((c) => String(c[0]).startsWith('Failed to apply filters to thread '))).toBe(true);
    expect((await stored()).map((t) => t.subject).sort()).toEqual(['f1', 'seen']);
  });
});

describe('categories on storing', () => {
  it('auto-archives a non-Primary category listed in the setting, and never a manual one', async () => {
    setOrganisationHooks({
      categorizeByRules: async (_labels, from) => (from === 'ada@example.com' ? 'Promotions' : 'Primary'),
      getThreadCategoryWithManual: async (_acc, threadId) => (threadId === 'manual-t' ? { category: 'Promotions', isManual: true } : null),
    });
    await setSetting('auto_archive_categories', ' Promotions , ,Social');
    await fake.addMail(mail('promo'), mail('manual', { threadId: 'manual-t' }), { raw: 'From: bob@example.com\r\nSubject: personal\r\n\r\nx\r\n' });
    await initial();
    const byId = Object.fromEntries((await stored()).map((t) => [t.subject, t.labels]));
    expect(byId).toEqual({ promo: 'UNREAD', manual: 'INBOX UNREAD', personal: 'INBOX UNREAD' });
    const serverLabels = Object.fromEntries((await fake.state()).threads.map((t) => [t.messages[0].subject, t.labelIds.includes('INBOX')]));
    expect(serverLabels).toEqual({ promo: false, manual: true, personal: true });
  });
});
