// The message search behind the search box (and, later, the assistant's
// questions about the inbox): one statement over the local store, answered
// with the hit messages best first. A statement the database rejects makes
// the call fail; it never answers as if nothing (or everything) matched.
import { dbOf } from '../../store/handle';
import { searchRowsToThreads, type SearchHitRow } from '../../store/smartFolders';
import type { SqlHandle } from '../../store/types';
import { buildSearchSql, freeTextTerms, hasSearchOperators, parseSearchQuery, type ParsedSearchQuery } from './searchSql';

export type MessageSearchHit = SearchHitRow;

export { searchRowsToThreads };

const CONDITIONS: readonly (keyof ParsedSearchQuery)[] = [
  'from', 'to', 'subject', 'hasAttachment', 'isUnread', 'isRead', 'isStarred', 'before', 'after', 'label',
];

// What the query asks for: its operators when they say anything, else the
// whole text as free text (an operator that adds nothing, such as "has:pdf"
// alone, is then searched for as text).
export function searchQueryOf(query: string): ParsedSearchQuery | null {
  const text = query.trim();
  if (text === '') return null;
  if (hasSearchOperators(text)) {
    const parsed = parseSearchQuery(text);
    if (parsed.freeText !== '' || CONDITIONS.some((key) => parsed[key] !== undefined)) return parsed;
  }
  return { freeText: text };
}

export async function searchMessages(
  query: string,
  accountId?: string | null,
  limit = 50,
  on?: SqlHandle,
): Promise<MessageSearchHit[]> {
  const parsed = searchQueryOf(query);
  if (parsed === null) return [];
  return searchParsed(parsed, accountId, limit, on);
}

// A search already in parsed form: the assistant's keyword searches come
// here without the search box's operator reading.
export async function searchParsed(
  parsed: ParsedSearchQuery,
  accountId?: string | null,
  limit = 50,
  on?: SqlHandle,
): Promise<MessageSearchHit[]> {
  // Alternatives of which none is searchable match nothing, not everything.
  if (parsed.anyTerm && freeTextTerms(parsed.freeText).match === null) return [];
  const { sql, params } = buildSearchSql(parsed, accountId ?? null, limit);
  return (await dbOf(on)).select<MessageSearchHit>(sql, params);
}
