// The assistant's per-thread answers (table ai_cache): summaries, quick-reply
// sets and reply drafts, one entry per account, thread and type.
import { dbOf } from '../store/handle';
import type { SqlHandle } from '../store/types';

export type AiCacheType = 'summary' | 'smart_replies' | `auto_draft_${string}`;

export async function getAiCache(
  accountId: string,
  threadId: string,
  type: AiCacheType,
  on?: SqlHandle,
): Promise<string | null> {
  const rows = await (await dbOf(on)).select<{ content: string }>(
    'SELECT content FROM ai_cache WHERE account_id = $1 AND thread_id = $2 AND type = $3',
    [accountId, threadId, type],
  );
  return rows.length > 0 ? rows[0].content : null;
}

export async function setAiCache(
  accountId: string,
  threadId: string,
  type: AiCacheType,
  content: string,
  on?: SqlHandle,
): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO ai_cache (id, account_id, thread_id, type, content) VALUES ($1, $2, $3, $4, $5)
     ON CONFLICT (account_id, thread_id, type) DO UPDATE SET content = excluded.content, created_at = unixepoch()`,
    [crypto.randomUUID(), accountId, threadId, type, content],
  );
}

export async function deleteAiCache(accountId: string, threadId: string, type: AiCacheType, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM ai_cache WHERE account_id = $1 AND thread_id = $2 AND type = $3', [
    accountId,
    threadId,
    type,
  ]);
}
