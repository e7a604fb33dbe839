// Smart labels over the mail already stored: the inbox read page by page
// (each page one request to the assistant's loopback fake), the newest
// message standing for its thread, and only applications that took counted.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ACCOUNT, useAiFixture } from '../assistant/testing/fixture';
import { upsertMessages } from '../store/messages';
import { getDb } from '../store/store';
import { messageRecord, threadRecord } from '../store/testing/mail';
import { insertThreadLabels, upsertThreads } from '../store/threads';
import { backfillSmartLabels } from './smartLabelBackfill';
import { insertSmartLabelRule } from './smartLabels';

const fx = useAiFixture();

async function seedInbox(count: number, accountId = ACCOUNT, prefix = 't'): Promise<void> {
  const ids = Array.from({ length: count }, (_, i) => `${prefix}${i + 1}`);
  await upsertThreads(ids.map((id, i) => threadRecord(id, { accountId, lastMessageAt: 1_000 + i })));
  await insertThreadLabels(accountId, ids.map((threadId) => ({ threadId, labelId: 'INBOX' })));
  await upsertMessages(ids.map((id, i) => messageRecord(`${id}-m`, id, { accountId, date: 1_000 + i, fromAddress: `${id}@example.org` })));
}

// The thread ids each classification request carried, in request order.
async function requestedThreads(): Promise<string[][]> {
  return (await fx.fake().requests()).map((r) => {
    const messages = r.body?.messages as { content: string }[];
    return [...messages[1].content.matchAll(/ID:([^ |]+) \|/g)].map((m) => m[1]);
  });
}

const chat = (content: string) => ({ choices: [{ index: 0, message: { role: 'assistant', content } }] });

beforeEach(async () => {
  await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-backfill' });
  const db = await getDb();
  await db.execute('DELETE FROM threads');
  await db.execute('DELETE FROM smart_label_rules');
  await db.execute('INSERT OR IGNORE INTO accounts (id, email) VALUES ($1, $2)', ['other', 'other@example.org']);
});
afterEach(() => vi.restoreAllMocks());

describe('backfillSmartLabels', () => {
  it('reads 120 inbox threads in pages of 50, 50 and 20, newest first, and nothing outside the inbox', async () => {
    await seedInbox(120);
    await upsertThreads([threadRecord('archived', { lastMessageAt: 9_999 })]);
    await seedInbox(3, 'other', 'o');
    await insertSmartLabelRule({ accountId: ACCOUNT, labelId: 'lab-news', aiDescription: 'Newsletters' });
    const added = vi.fn(async () => ({ success: true }));

    expect(await backfillSmartLabels(ACCOUNT, 50, added)).toBe(0);

    const pages = await requestedThreads();
    expect(pages.map((p) => p.length)).toEqual([50, 50, 20]);
    const expected = Array.from({ length: 120 }, (_, i) => `t${120 - i}`);
    expect(pages.flat()).toEqual(expected);
    expect(added).not.toHaveBeenCalled();
  });

  it('counts the applications that took: a refused and a failed one are logged and left out', async () => {
    await seedInbox(4);
    await insertSmartLabelRule({ accountId: ACCOUNT, labelId: 'lab-work', aiDescription: 'Work mail' });
    await fx.fake().script('openai', { body: chat('t1:lab-work\nt2:lab-work\nt3:lab-work') });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const added = vi.fn(async (_account: string, threadId: string) => {
      if (threadId === 't2') return { success: false, error: 'Label refused by the server' };
      if (threadId === 't3') throw new Error('connection reset');
      return { success: true };
    });

    expect(await backfillSmartLabels(ACCOUNT, 50, added)).toBe(1);

    expect(added.mock.calls.map((c) => c.slice(0, 3)).sort()).toEqual([
      [ACCOUNT, 't1', 'lab-work'],
      [ACCOUNT, 't2', 'lab-work'],
      [ACCOUNT, 't3', 'lab-work'],
    ]);
    const logged = errors.mock.calls.map((c) => String(c[0])).sort();
    expect(logged).toEqual(['Backfill: failed to apply label lab-work to t2:', 'Backfill: failed to apply label lab-work to t3:']);
  });

  it("matches criteria on the thread's newest message", async () => {
    await upsertThreads([threadRecord('t1', { lastMessageAt: 2_000 })]);
    await insertThreadLabels(ACCOUNT, [{ threadId: 't1', labelId: 'INBOX' }]);
    await upsertMessages([
      messageRecord('old', 't1', { date: 1_000, fromAddress: 'boss@work.example' }),
      messageRecord('new', 't1', { date: 2_000, fromAddress: 'friend@home.example' }),
    ]);
    await insertSmartLabelRule({ accountId: ACCOUNT, labelId: 'lab-home', aiDescription: 'Home', criteria: { from: 'friend@home' } });
    await insertSmartLabelRule({ accountId: ACCOUNT, labelId: 'lab-boss', aiDescription: 'Boss', criteria: { from: 'boss@work' } });
    const added = vi.fn(async () => ({ success: true }));

    expect(await backfillSmartLabels(ACCOUNT, 50, added)).toBe(1);
    expect(added.mock.calls).toEqual([[ACCOUNT, 't1', 'lab-home']]);
  });

  it('rejects when the threads cannot be read', async () => {
    await insertSmartLabelRule({ accountId: ACCOUNT, labelId: 'lab-x', aiDescription: 'X' });
    const db = await getDb();
    await db.execute('ALTER TABLE thread_labels RENAME TO thread_labels_hidden');
    try {
      await expect(backfillSmartLabels(ACCOUNT, 50, async () => ({ success: true }))).rejects.toThrow();
    } finally {
      await db.execute('ALTER TABLE thread_labels_hidden RENAME TO thread_labels');
    }
  });
});
