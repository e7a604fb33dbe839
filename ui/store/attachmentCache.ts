// Attachments of recent mail kept as files under "attachment_cache" in the
// data folder, up to the size the user allows. The periodic job that runs
// preCacheRecentAttachments belongs to the main window's frame.
import { base64ToBytes, mkdir, readDir, readFile, remove, writeFile } from '../shell/fs';
import { sep } from '../shell/path';
import { dbOf, nowSeconds } from './handle';
import { getSetting, integerSetting } from './settings';
import type { SqlHandle } from './types';

export const CACHE_FOLDER = 'attachment_cache';
export const PRE_CACHE_JOB_NAME = 'AttachmentPreCache';
export const PRE_CACHE_INTERVAL_MS = 900_000;
export const MAX_CANDIDATE_BYTES = 5_242_880;
export const RECENT_DAYS = 7;
export const CANDIDATES_PER_RUN = 20;
export const DEFAULT_CACHE_LIMIT_MB = 500;
const MIB = 1_048_576;
const EVICTION_BATCH = 100;

// Two 32-bit hashes over the UTF-16 code units (h = h*33 xor c), in base 36.
export function attachmentCacheFileName(attachmentId: string): string {
  let a = 5381;
  let b = 52711;
  for (let i = 0; i < attachmentId.length; i++) {
    const c = attachmentId.charCodeAt(i);
    a = ((Math.imul(a, 33) >>> 0) ^ c) >>> 0;
    b = ((Math.imul(b, 33) >>> 0) ^ c) >>> 0;
  }
  return `${a.toString(36)}_${b.toString(36)}`;
}

export function attachmentCachePath(attachmentId: string): string {
  return `${CACHE_FOLDER}${sep}${attachmentCacheFileName(attachmentId)}`;
}

async function makeCacheFolder(): Promise<void> {
  try {
    await mkdir(CACHE_FOLDER, { recursive: true });
  } catch {
    // Usually there already; a real failure shows in the write.
  }
}

export async function cacheAttachment(attachmentId: string, bytes: Uint8Array, on?: SqlHandle): Promise<string> {
  try {
    const path = attachmentCachePath(attachmentId);
    await makeCacheFolder();
    await writeFile(path, bytes);
    await (await dbOf(on)).execute(
      'UPDATE attachments SET local_path = $1, cached_at = $2, cache_size = $3 WHERE id = $4',
      [path, nowSeconds(), bytes.length, attachmentId],
    );
    return path;
  } catch (reason) {
    console.error('Failed to cache attachment:', reason);
    throw reason;
  }
}

export async function loadCachedAttachment(relativePath: string): Promise<Uint8Array | null> {
  try {
    return await readFile(relativePath);
  } catch {
    return null;
  }
}

export async function getCacheSize(on?: SqlHandle): Promise<number> {
  const rows = await (await dbOf(on)).select<{ total: number }>(
    'SELECT COALESCE(SUM(cache_size), 0) AS total FROM attachments WHERE cached_at IS NOT NULL',
    [],
  );
  return rows[0].total;
}

export async function getCacheLimitBytes(on?: SqlHandle): Promise<number> {
  return integerSetting(await getSetting('attachment_cache_max_mb', on), DEFAULT_CACHE_LIMIT_MB) * MIB;
}

const CLEAR_CACHE_COLUMNS = 'local_path = NULL, cached_at = NULL, cache_size = NULL';

export async function evictOldestCached(on?: SqlHandle): Promise<void> {
  const db = await dbOf(on);
  const excess = (await getCacheSize(db)) - (await getCacheLimitBytes(db));
  if (excess <= 0) return;
  const rows = await db.select<{ id: string; local_path: string | null; cache_size: number | null }>(
    'SELECT id, local_path, cache_size FROM attachments WHERE cached_at IS NOT NULL ORDER BY cached_at ASC LIMIT $1',
    [EVICTION_BATCH],
  );
  let freed = 0;
  for (const row of rows) {
    if (freed >= excess) break;
    if (row.local_path) await remove(row.local_path).catch(() => {});
    await db.execute(`UPDATE attachments SET ${CLEAR_CACHE_COLUMNS} WHERE id = $1`, [row.id]);
    freed += row.cache_size ?? 0;
  }
}

export async function clearAllCache(on?: SqlHandle): Promise<void> {
  await remove(CACHE_FOLDER, { recursive: true }).catch(() => {});
  await (await dbOf(on)).execute(`UPDATE attachments SET ${CLEAR_CACHE_COLUMNS} WHERE cached_at IS NOT NULL`, []);
}

// Files whose row went (with its message, account or a resync) are removed,
// so the folder never holds more than the table accounts for.
export async function removeOrphanedCacheFiles(on?: SqlHandle): Promise<number> {
  let entries;
  try {
    entries = await readDir(CACHE_FOLDER);
  } catch {
    return 0;
  }
  const rows = await (await dbOf(on)).select<{ local_path: string }>(
    'SELECT local_path FROM attachments WHERE local_path IS NOT NULL',
    [],
  );
  const kept = new Set(rows.map((r) => r.local_path));
  let removed = 0;
  for (const entry of entries) {
    const path = `${CACHE_FOLDER}${sep}${entry.name}`;
    if (!entry.isFile || kept.has(path)) continue;
    await remove(path).then(() => (removed += 1), () => {});
  }
  return removed;
}

// For the settings page, which loads this module on demand.
export const attachmentCache = {
  cacheAttachment,
  loadCachedAttachment,
  getCacheSize,
  evictOldestCached,
  clearAllCache,
} as const;

export interface PreCacheCandidate {
  id: string;
  message_id: string;
  account_id: string;
  size: number;
  gmail_attachment_id: string | null;
  imap_part_id: string | null;
}

// What a run needs from the layers above the store.
export interface PreCacheDeps {
  isOnline(): boolean;
  // The provider's fetchAttachment: base64 data, standard or URL-safe.
  fetchAttachment(accountId: string, messageId: string, fetchId: string): Promise<{ data: string }>;
  now?(): number;
}

export function decodeAttachmentData(data: string): Uint8Array {
  const standard = data.replace(/-/g, '+').replace(/_/g, '/').replace(/\s+/g, '');
  return base64ToBytes(standard.padEnd(Math.ceil(standard.length / 4) * 4, '='));
}

export async function selectPreCacheCandidates(
  cutoffMs: number,
  skipIds: readonly string[],
  on?: SqlHandle,
): Promise<PreCacheCandidate[]> {
  // Rows without a fetch id can never be fetched, and rows that failed this
  // page's earlier runs are left out, so they do not take every run's places.
  return (await dbOf(on)).select<PreCacheCandidate>(
    `SELECT a.id, a.message_id, a.account_id, a.size, a.gmail_attachment_id, a.imap_part_id
     FROM attachments a
     JOIN messages m ON m.account_id = a.account_id AND m.id = a.message_id
     WHERE a.cached_at IS NULL
       AND a.is_inline = 0
       AND a.size IS NOT NULL AND a.size <= $1
       AND m.date >= $2
       AND COALESCE(NULLIF(a.gmail_attachment_id, ''), NULLIF(a.imap_part_id, '')) IS NOT NULL
       AND a.id NOT IN (SELECT value FROM json_each($3))
     ORDER BY m.date DESC
     LIMIT $4`,
    [MAX_CANDIDATE_BYTES, cutoffMs, JSON.stringify(skipIds), CANDIDATES_PER_RUN],
  );
}

// Attachments whose fetch failed, remembered for the page's life; bounded so
// a mailbox of broken parts cannot grow it without end.
const MAX_REMEMBERED_FAILURES = 1000;

export function createAttachmentPreCacher(deps: PreCacheDeps) {
  const failed = new Set<string>();
  const remember = (id: string) => {
    failed.add(id);
    if (failed.size > MAX_REMEMBERED_FAILURES) failed.delete(failed.values().next().value!);
  };

  // One run; returns the number of attachments stored.
  return async function preCacheRecentAttachments(on?: SqlHandle): Promise<number> {
    if (!deps.isOnline()) return 0;
    await removeOrphanedCacheFiles(on);
    let total = await getCacheSize(on);
    const limit = await getCacheLimitBytes(on);
    if (total >= limit) return 0;
    const now = deps.now?.() ?? Date.now();
    const candidates = await selectPreCacheCandidates(now - RECENT_DAYS * 86_400_000, [...failed], on);
    let stored = 0;
    for (const candidate of candidates) {
      if (total + candidate.size > limit) break;
      const fetchId = candidate.gmail_attachment_id || candidate.imap_part_id;
      if (!fetchId) continue;
      try {
        const { data } = await deps.fetchAttachment(candidate.account_id, candidate.message_id, fetchId);
        const bytes = decodeAttachmentData(data);
        await cacheAttachment(candidate.id, bytes, on);
        total += bytes.length;
        stored += 1;
      } catch {
        remember(candidate.id);
      }
    }
    return stored;
  };
}
