import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  attachmentCacheFileName,
  cacheAttachment,
  clearAllCache,
  createAttachmentPreCacher,
  evictOldestCached,
  getCacheSize,
  loadCachedAttachment,
  type PreCacheDeps,
} from './attachmentCache';
import { runMigrations } from './index';
import { upsertAttachment, upsertMessage } from './messages';
import { setSetting } from './settings';
import { getDb } from './store';
import { quietLog, useStoreHost } from './testing/host';
import { messageRecord, seedAccount, threadRecord } from './testing/mail';
import { upsertThread } from './threads';
import type { SqlHandle } from './types';

const fixture = useStoreHost();
const MIB = 1_048_576;
const NOW = Date.UTC(2025, 0, 10, 12);

let db: SqlHandle;
let dataDir: string;
beforeEach(async () => {
  await runMigrations(quietLog);
  db = await getDb();
  await db.execute('DELETE FROM accounts', []);
  await clearAllCache();
  await setSetting('attachment_cache_max_mb', '500');
  await seedAccount(db);
  await upsertThread(threadRecord('t'), db);
  dataDir = (await fixture.host().call('path:resolve_directory', { directory: 'AppData' })) as string;
});

async function attachmentOf(id: string, days: number, over: Record<string, unknown> = {}) {
  await upsertMessage(messageRecord(`msg-${id}`, 't', { date: NOW - days * 86_400_000 }), db);
  await upsertAttachment(
    { id, messageId: `msg-${id}`, accountId: 'acc', filename: `${id}.bin`, mimeType: null, size: 100, gmailAttachmentId: `g-${id}`, contentId: null, isInline: false, ...over },
    db,
  );
}

function fetcher(data: (fetchId: string) => string = () => 'aGVsbG8=') {
  const calls: string[] = [];
  const deps: PreCacheDeps = {
    isOnline: () => true,
    now: () => NOW,
    fetchAttachment: async (_account, _message, fetchId) => {
      calls.push(fetchId);
      return { data: data(fetchId) };
    },
  };
  return { deps, calls };
}

describe('cache files', () => {
  it.each([
    ['a', '3t1g_11a5i'],
    ['msg_1', attachmentCacheFileName('msg_1')],
  ])('the file name of %j is %s', (id, name) => {
    expect(attachmentCacheFileName(id)).toBe(name);
    expect(attachmentCacheFileName(id)).toMatch(/^[0-9a-z]+_[0-9a-z]+$/);
  });

  it('stores, loads, sizes, evicts and clears', async () => {
    await attachmentOf('a1', 1);
    await attachmentOf('a2', 1);
    const big = MIB + 1024;
    const path = await cacheAttachment('a1', new Uint8Array(big).fill(1));
    await cacheAttachment('a2', new Uint8Array([1, 2, 3]));
    expect(path).toBe(`attachment_cache/${attachmentCacheFileName('a1')}`);
    expect(readFileSync(join(dataDir, path))).toHaveLength(big);
    expect(await loadCachedAttachment(path)).toHaveLength(big);
    expect(await loadCachedAttachment('attachment_cache/none')).toBeNull();
    expect(await getCacheSize()).toBe(big + 3);
    await db.execute("UPDATE attachments SET cached_at = cached_at - 10 WHERE id = 'a1'", []);
    // 1 MiB allowed: the oldest file alone frees the excess.
    await setSetting('attachment_cache_max_mb', '1');
    await evictOldestCached();
    expect(existsSync(join(dataDir, path))).toBe(false);
    expect(await getCacheSize()).toBe(3);
    await clearAllCache();
    expect(await getCacheSize()).toBe(0);
    expect(existsSync(join(dataDir, 'attachment_cache'))).toBe(false);
  });
});

describe('a pre-cache run', () => {
  it('picks recent, fetchable, non-inline attachments of known size up to 5 MiB, newest first', async () => {
    await attachmentOf('today', 0);
    await attachmentOf('yesterday', 1);
    await attachmentOf('eight-days', 8);
    await attachmentOf('inline', 0, { isInline: true });
    await attachmentOf('big', 0, { size: 6 * MIB });
    await attachmentOf('unknown-size', 0, { size: null });
    await attachmentOf('no-fetch-id', 0, { gmailAttachmentId: null });
    const { deps, calls } = fetcher();
    expect(await createAttachmentPreCacher(deps)()).toBe(2);
    expect(calls).toEqual(['g-today', 'g-yesterday']);
    expect(await getCacheSize()).toBe(10);
  });

  it.each([
    ['a 1 MiB candidate ends the run', MIB, 0],
    ['a 0.4 MiB candidate is fetched', 0.4 * MIB, 1],
  ])('at 499.5 MiB of 500: %s', async (_, size, fetched) => {
    await attachmentOf('cached', 2, { size: 1 });
    await cacheAttachment('cached', new Uint8Array([1]));
    await db.execute("UPDATE attachments SET cache_size = $1 WHERE id = 'cached'", [499.5 * MIB]);
    await attachmentOf('next', 0, { size });
    const { deps, calls } = fetcher();
    await createAttachmentPreCacher(deps)();
    expect(calls).toHaveLength(fetched);
  });

  it('adds what it stores to the total within the run', async () => {
    await setSetting('attachment_cache_max_mb', '1');
    for (const id of ['x1', 'x2', 'x3']) await attachmentOf(id, 0, { size: 0.4 * MIB });
    const payload = Buffer.alloc(0.4 * MIB).toString('base64');
    const { deps, calls } = fetcher(() => payload);
    await createAttachmentPreCacher(deps)();
    expect(calls).toHaveLength(2);
  });

  it('decodes URL-safe data, skips failures and does not pick them again', async () => {
    await attachmentOf('urlsafe', 0);
    await attachmentOf('broken', 1);
    const bytes = Buffer.from([0xfb, 0xff, 0xfe]);
    const { deps, calls } = fetcher((id) => {
      if (id === 'g-broken') throw new Error('server said no');
      return bytes.toString('base64url');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const run = createAttachmentPreCacher(deps);
    expect(await run()).toBe(1);
    const [{ local_path }] = await db.select<{ local_path: string }>("SELECT local_path FROM attachments WHERE id = 'urlsafe'", []);
    expect(Buffer.from(readFileSync(join(dataDir, local_path)))).toEqual(bytes);
    await run();
    expect(calls).toEqual(['g-urlsafe', 'g-broken']);
  });

  it('does nothing offline, and removes the files of deleted rows', async () => {
    await attachmentOf('gone', 0);
    const path = await cacheAttachment('gone', new Uint8Array([1]));
    const offline = fetcher();
    expect(await createAttachmentPreCacher({ ...offline.deps, isOnline: () => false })()).toBe(0);
    expect(offline.calls).toEqual([]);
    await db.execute("DELETE FROM messages WHERE id = 'msg-gone'", []);
    await createAttachmentPreCacher(fetcher().deps)();
    expect(existsSync(join(dataDir, path))).toBe(false);
  });
});
