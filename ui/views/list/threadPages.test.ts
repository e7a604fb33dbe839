// A smart folder pages on like the other views: every matching conversation
// is reached by scrolling, however many hits one conversation holds.
import { beforeAll, describe, expect, it } from 'vitest';

import { runMigrations } from '../../store/index';
import { upsertMessage } from '../../store/messages';
import { getDb } from '../../store/store';
import { quietLog, useStoreHost } from '../../store/testing/host';
import { messageRecord, seedAccount, threadRecord } from '../../store/testing/mail';
import { upsertThread } from '../../store/threads';
import { loadThreadPage, type ListSource } from './threadPages';
import { SMART_FOLDER_VIEW_PREFIX } from './viewLabels';

useStoreHost();

const folder = (query: string): ListSource => ({ accountId: 'acc', view: `${SMART_FOLDER_VIEW_PREFIX}f1`, category: 'All', smartFolderQuery: query });
const THREADS = 121;

beforeAll(async () => {
  await runMigrations(quietLog);
  const db = await getDb();
  await seedAccount(db);
  for (let t = 0; t < THREADS; t++) {
    await upsertThread(threadRecord(`t${t}`, { subject: `invoice ${t}`, lastMessageAt: 10_000 + t }), db);
    // The newest conversations hold many hits each.
    const hits = t >= THREADS - 10 ? 8 : 1;
    for (let m = 0; m < hits; m++) {
      await upsertMessage(messageRecord(`m${t}-${m}`, `t${t}`, { subject: `invoice ${t}`, date: 10_000 + t, internalDate: 10_000 + t }), db);
    }
  }
}, 120_000);

describe('a smart folder', () => {
  // Free text is ranked by relevance; a filter alone lists newest first.
  it.each(['invoice', 'is:unread'])('%s pages on until every conversation is listed once', async (query) => {
    const source = folder(query);
    const seen: string[] = [];
    const sizes: number[] = [];
    for (let more = true; more; ) {
      const page = await loadThreadPage(source, seen.length);
      sizes.push(page.threads.length);
      seen.push(...page.threads.map((t) => t.id));
      more = page.hasMore;
      expect(sizes.length).toBeLessThan(10);
    }
    expect(new Set(seen).size).toBe(THREADS);
    expect(seen).toHaveLength(THREADS);
    expect(sizes.slice(0, 2)).toEqual([50, 50]);
  }, 60_000);
});
