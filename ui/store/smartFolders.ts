// Smart folders: saved searches with date tokens that stay current.
import {
  buildSearchCountSql,
  buildSearchSql,
  parseSearchQuery,
  type SearchSql,
} from '../views/search/searchSql';
import { dbOf } from './handle';
import { getThreadById, getThreadLabelIds } from './threads';
import type { ThreadItem } from './threadStore';
import type { SqlHandle } from './types';
import { buildDynamicUpdate, type ColumnValue } from './utils';

export interface SmartFolderRow {
  id: string;
  account_id: string | null;
  name: string;
  query: string;
  icon: string | null;
  color: string | null;
  sort_order: number;
  is_default: number;
  created_at: number;
}

export interface SmartFolderItem {
  id: string;
  accountId: string | null;
  name: string;
  query: string;
  icon: string;
  color: string | null;
  isDefault: boolean;
  sortOrder: number;
}

export interface NewSmartFolder {
  name: string;
  query: string;
  accountId?: string | null;
  icon?: string | null;
  color?: string | null;
  // Where the folder is shown; stored so the next load keeps it there.
  sortOrder?: number;
}

export interface SmartFolderChanges {
  name?: string;
  query?: string;
  icon?: string;
  color?: string | null;
}

export const DEFAULT_SMART_FOLDER_ICON = 'Search';

export function toSmartFolderItem(row: SmartFolderRow): SmartFolderItem {
  return {
    id: row.id,
    accountId: row.account_id,
    name: row.name,
    query: row.query,
    icon: row.icon ?? DEFAULT_SMART_FOLDER_ICON,
    color: row.color,
    isDefault: row.is_default === 1,
    sortOrder: row.sort_order,
  };
}

export async function getSmartFolders(accountId?: string | null, on?: SqlHandle): Promise<SmartFolderRow[]> {
  const db = await dbOf(on);
  if (accountId) {
    return db.select<SmartFolderRow>(
      'SELECT * FROM smart_folders WHERE account_id IS NULL OR account_id = $1 ORDER BY sort_order, created_at',
      [accountId],
    );
  }
  return db.select<SmartFolderRow>('SELECT * FROM smart_folders WHERE account_id IS NULL ORDER BY sort_order, created_at', []);
}

export async function insertSmartFolder(folder: NewSmartFolder, on?: SqlHandle): Promise<string> {
  const id = crypto.randomUUID();
  await (await dbOf(on)).execute(
    'INSERT INTO smart_folders (id, account_id, name, query, icon, color, sort_order) VALUES ($1, $2, $3, $4, $5, $6, $7)',
    [
      id,
      folder.accountId ?? null,
      folder.name,
      folder.query,
      folder.icon ?? DEFAULT_SMART_FOLDER_ICON,
      folder.color ?? null,
      folder.sortOrder ?? 0,
    ],
  );
  return id;
}

export async function updateSmartFolder(id: string, changes: SmartFolderChanges, on?: SqlHandle): Promise<void> {
  const pairs: ColumnValue[] = [];
  if (changes.name !== undefined) pairs.push(['name', changes.name]);
  if (changes.query !== undefined) pairs.push(['query', changes.query]);
  if (changes.icon !== undefined) pairs.push(['icon', changes.icon]);
  if (changes.color !== undefined) pairs.push(['color', changes.color]);
  const update = buildDynamicUpdate('smart_folders', 'id', id, pairs);
  if (!update) return;
  await (await dbOf(on)).execute(update.sql, update.params);
}

export async function deleteSmartFolder(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM smart_folders WHERE id = $1', [id]);
}

const pad2 = (n: number) => String(n).padStart(2, '0');

function localDate(daysBack: number, today: Date): string {
  const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - daysBack);
  return `${d.getFullYear()}/${pad2(d.getMonth() + 1)}/${pad2(d.getDate())}`;
}

export function expandDateTokens(query: string, today: Date = new Date()): string {
  return query
    .replaceAll('__LAST_7_DAYS__', localDate(7, today))
    .replaceAll('__LAST_30_DAYS__', localDate(30, today))
    .replaceAll('__TODAY__', localDate(0, today));
}

export function buildSmartFolderSql(query: string, accountId?: string | null, limit = 50): SearchSql {
  return buildSearchSql(parseSearchQuery(expandDateTokens(query)), accountId, limit);
}

export function buildUnreadCountSql(query: string, accountId?: string | null): SearchSql {
  const parsed = parseSearchQuery(expandDateTokens(query));
  return buildSearchCountSql({ ...parsed, isUnread: true }, accountId);
}

export interface SearchHitRow {
  message_id: string;
  account_id: string;
  thread_id: string;
  subject: string | null;
  from_name: string | null;
  from_address: string | null;
  snippet: string | null;
  date: number;
  rank: number;
}

export async function searchRowsToThreads(rows: readonly SearchHitRow[], on?: SqlHandle): Promise<ThreadItem[]> {
  const seen = new Set<string>();
  const firstHits = rows.filter((row) => {
    // Thread ids are unique per account only.
    const key = `${row.account_id}\u0000${row.thread_id}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  return Promise.all(
    firstHits.map(async (hit) => {
      const [labelIds, thread] = await Promise.all([
        getThreadLabelIds(hit.account_id, hit.thread_id, on),
        getThreadById(hit.account_id, hit.thread_id, on),
      ]);
      return {
        id: hit.thread_id,
        accountId: hit.account_id,
        subject: hit.subject,
        snippet: hit.snippet,
        lastMessageAt: hit.date,
        messageCount: thread?.message_count ?? 1,
        isRead: thread?.is_read === 1,
        isStarred: thread?.is_starred === 1,
        isPinned: thread?.is_pinned === 1,
        isMuted: thread?.is_muted === 1,
        hasAttachments: thread?.has_attachments === 1,
        labelIds,
        fromName: hit.from_name,
        fromAddress: hit.from_address,
      };
    }),
  );
}
