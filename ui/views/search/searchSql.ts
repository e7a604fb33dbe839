// The search language of the mail views: free words plus operators such as
// "from:" or "is:unread", turned into one statement over the messages and
// their full-text index. Every user value is bound; nothing from the query is
// written into the statement text.
import { FTS_MESSAGE_JOIN, FTS_RECIPIENT_JOIN, FTS_WORDS_JOIN } from '../../store/searchIndex';

export interface ParsedSearchQuery {
  freeText: string;
  from?: string;
  to?: string;
  subject?: string;
  label?: string;
  hasAttachment?: true;
  isUnread?: true;
  isRead?: true;
  isStarred?: true;
  // Unix milliseconds.
  before?: number;
  after?: number;
  // The free-text terms are alternatives rather than all required; only
  // terms the index can match count then (the rank orders the hits).
  anyTerm?: true;
}

export interface SearchSql {
  sql: string;
  params: (string | number)[];
}

// An occurrence: start of text or one white-space character, the operator
// word, ":", optional white space, then a quoted text or a bare run.
export const SEARCH_OPERATOR_PATTERN = /(^|\s)(from|to|subject|has|is|before|after|label):\s*(?:"([^"]*)"|(\S+))/gi;

const leadingDigits = (part: string): number | null => {
  const match = /^\d+/.exec(part);
  return match ? Number(match[0]) : null;
};

// Local midnight at the start of the day; months and days out of range roll
// over as the calendar does, and one- or two-digit years mean 19xx (both are
// what the Date constructor does).
export function parseSearchDate(text: string): number | undefined {
  const parts = text.replace(/-/g, '/').split('/');
  if (parts.length !== 3) return undefined;
  const [year, month, day] = parts.map(leadingDigits);
  if (year === null || month === null || day === null) return undefined;
  const time = new Date(year, month - 1, day).getTime();
  return Number.isNaN(time) ? undefined : time;
}

export function parseSearchQuery(query: string): ParsedSearchQuery {
  const parsed: ParsedSearchQuery = { freeText: '' };
  let rest = '';
  let cut = 0;
  for (const match of query.matchAll(new RegExp(SEARCH_OPERATOR_PATTERN.source, 'gi'))) {
    rest += query.slice(cut, match.index);
    cut = match.index + match[0].length;
    const operator = match[2].toLowerCase();
    const value = match[3] ?? match[4];
    switch (operator) {
      case 'from':
      case 'to':
      case 'subject':
      case 'label':
        parsed[operator] = value;
        break;
      case 'has':
        if (value.toLowerCase() === 'attachment') parsed.hasAttachment = true;
        break;
      case 'is': {
        const flag = value.toLowerCase();
        if (flag === 'unread') parsed.isUnread = true;
        else if (flag === 'read') parsed.isRead = true;
        else if (flag === 'starred') parsed.isStarred = true;
        break;
      }
      case 'before':
      case 'after': {
        const time = parseSearchDate(value);
        if (time !== undefined) parsed[operator] = time;
        break;
      }
    }
  }
  rest += query.slice(cut);
  parsed.freeText = rest.replace(/\s+/g, ' ').trim();
  return parsed;
}

export function hasSearchOperators(query: string): boolean {
  return new RegExp(SEARCH_OPERATOR_PATTERN.source, 'i').test(query);
}

// The full-text index holds trigrams: a word of fewer than three characters
// has none and can never match there.
export const MIN_INDEXED_LENGTH = 3;

export interface FreeTextTerms {
  // The match expression: every word and typed phrase as one quoted string,
  // so nothing the user typed ("alice@example.com", "foo-bar", "body_text:x",
  // a stray quote) is read as the full-text engine's own syntax. Null when no
  // term is long enough for the index.
  match: string | null;
  // The shorter terms, matched with LIKE instead.
  short: string[];
}

export function freeTextTerms(freeText: string, joiner = ' '): FreeTextTerms {
  const long: string[] = [];
  const short: string[] = [];
  for (const m of freeText.matchAll(/"([^"]*)"|(\S+)/g)) {
    // A phrase stays a phrase; a stray quote inside a bare word is text.
    const term = m[1] !== undefined ? m[1].trim() : m[2].replace(/^"+|"+$/g, '');
    if (term === '') continue;
    if ([...term].length < MIN_INDEXED_LENGTH) short.push(term);
    else long.push(`"${term.replace(/"/g, '""')}"`);
  }
  return { match: long.length > 0 ? long.join(joiner) : null, short };
}

// "%" and "_" of a searched word are the word's own characters.
export const escapeLike = (text: string): string => text.replace(/[\\%_]/g, (c) => `\\${c}`);

// Up to this many hits a search is ranked by relevance: FTS5's rank reads
// every hit of each term once for its weights, whatever the page size, so it
// is only affordable while the hits are few. Past it the newest hits come
// first and the walk stops after one page.
export const RANKED_HIT_LIMIT = 1000;

// A sender or subject of three or more characters is looked up in the
// trigram index's own columns, as a phrase kept to them: the same test of
// containing the value, ignoring case, as LIKE's, without a walk over every
// message. Shorter values, and values with LIKE's wildcards, stay LIKE tests.
function indexedFilter(columns: string, value: string | undefined): string | null {
  if (value === undefined || [...value].length < MIN_INDEXED_LENGTH || /[%_]/.test(value)) return null;
  return `{${columns}} : "${value.replace(/"/g, '""')}"`;
}

// A recipient of three or more characters (without LIKE's wildcards) is
// looked up in the recipients' own index when nothing else is; its LIKE test
// stays, so the hits are the same as a walk's.
function recipientMatch(value: string | undefined): string | null {
  if (value === undefined || [...value].length < MIN_INDEXED_LENGTH || /[%_]/.test(value)) return null;
  return `"${value.replace(/"/g, '""')}"`;
}

// Words under three letters made of ASCII letters and digits are looked up,
// when nothing else is, as the start of a word of the subject, sender or
// snippet in their word index: "ab" finds "about" and "ab@example.org" but
// no longer "grab". Their LIKE tests stay, so every hit still holds the word
// as LIKE finds it. Other short words (accented or other scripts, whose
// words the index does not cut where a reader would, and signs) keep the
// walk with LIKE, which finds them anywhere. A sender or subject under
// three letters ("from:al") is looked up the same way in its own columns.
const isShortAsciiWord = (text: string | undefined): text is string =>
  text !== undefined && /^[A-Za-z0-9]{1,2}$/.test(text);

function wordStartMatch(short: readonly string[], from: string | undefined, subject: string | undefined): string | null {
  const parts = [
    ...short.filter(isShortAsciiWord).map((word) => `"${word}"*`),
    ...(isShortAsciiWord(from) ? [`{from_name from_address} : "${from}"*`] : []),
    ...(isShortAsciiWord(subject) ? [`{subject} : "${subject}"*`] : []),
  ];
  return parts.length > 0 ? parts.join(' AND ') : null;
}

// The statement's parts: the source, its conditions and their parameters.
interface SearchParts {
  // The parameter holding the match expression, with full text; its MATCH
  // is not among the conditions, since the listing writes it per arm.
  match: string | null;
  // The index the match is asked of: the messages' own, the recipients', or
  // the word index of the subjects, senders and snippets.
  index: 'messages_fts' | 'messages_fts_to' | 'messages_fts_words';
  // Whether the match holds free text; a sender or subject alone is listed
  // newest first, as a search without full text is.
  ranked: boolean;
  source: string;
  conditions: string[];
  params: (string | number)[];
}

function searchParts(parsed: ParsedSearchQuery, accountId?: string | null): SearchParts {
  const conditions: string[] = [];
  const params: (string | number)[] = [];
  const bind = (value: string | number): string => {
    params.push(value);
    return `$${params.length}`;
  };
  const contains = (value: string) => bind(`%${value}%`);

  const all = freeTextTerms(parsed.freeText, parsed.anyTerm ? ' OR ' : ' ');
  const terms = parsed.anyTerm ? { match: all.match, short: [] } : all;
  const from = indexedFilter('from_name from_address', parsed.from);
  const subject = indexedFilter('subject', parsed.subject);
  const filters = [from, subject].filter((f): f is string => f !== null);
  const matchText =
    filters.length === 0 ? terms.match : [...(terms.match !== null ? [`(${terms.match})`] : []), ...filters].join(' AND ');
  const to = matchText === null ? recipientMatch(parsed.to) : null;
  const words = matchText === null && to === null ? wordStartMatch(terms.short, parsed.from, parsed.subject) : null;
  const [index, source, indexMatch] =
    matchText !== null
      ? (['messages_fts', FTS_MESSAGE_JOIN, matchText] as const)
      : to !== null
        ? (['messages_fts_to', FTS_RECIPIENT_JOIN, to] as const)
        : words !== null
          ? (['messages_fts_words', FTS_WORDS_JOIN, words] as const)
          : (['messages_fts', 'messages m', null] as const);
  const match = indexMatch !== null ? bind(indexMatch) : null;
  for (const word of terms.short) {
    const p = bind(`%${escapeLike(word)}%`);
    conditions.push(
      `(m.subject LIKE ${p} ESCAPE '\\' OR m.from_name LIKE ${p} ESCAPE '\\' OR m.from_address LIKE ${p} ESCAPE '\\' OR m.snippet LIKE ${p} ESCAPE '\\')`,
    );
  }
  if (accountId) conditions.push(`m.account_id = ${bind(accountId)}`);
  if (parsed.from !== undefined && from === null) {
    const p = contains(parsed.from);
    conditions.push(`(m.from_address LIKE ${p} OR m.from_name LIKE ${p})`);
  }
  if (parsed.to !== undefined) conditions.push(`m.to_addresses LIKE ${contains(parsed.to)}`);
  if (parsed.subject !== undefined && subject === null) conditions.push(`m.subject LIKE ${contains(parsed.subject)}`);
  if (parsed.hasAttachment) {
    conditions.push('EXISTS (SELECT 1 FROM attachments a WHERE a.account_id = m.account_id AND a.message_id = m.id)');
  }
  if (parsed.isUnread) conditions.push('m.is_read = 0');
  if (parsed.isRead) conditions.push('m.is_read = 1');
  if (parsed.isStarred) conditions.push('m.is_starred = 1');
  if (parsed.before !== undefined) conditions.push(`m.date < ${bind(parsed.before)}`);
  if (parsed.after !== undefined) conditions.push(`m.date > ${bind(parsed.after)}`);
  if (parsed.label !== undefined) {
    conditions.push(
      `EXISTS (SELECT 1 FROM thread_labels tl JOIN labels l ON l.account_id = tl.account_id AND l.id = tl.label_id
        WHERE tl.account_id = m.account_id AND tl.thread_id = m.thread_id AND LOWER(l.name) = LOWER(${bind(parsed.label)}))`,
    );
  }
  return { match, index, ranked: terms.match !== null, source, conditions, params };
}

const whereClause = (conditions: string[]) => (conditions.length > 0 ? ` WHERE ${conditions.join(' AND ')}` : '');

const HIT_COLUMNS =
  'm.id AS message_id, m.account_id, m.thread_id, m.subject, m.from_name, m.from_address, m.snippet, m.date';

// With free text, two arms of which only one reads the index: while the
// match has fewer than RANKED_HIT_LIMIT hits (counted by a walk that stops
// there), the hits by rank; otherwise the newest hits by the index's key,
// with rank 0, which stops as soon as the page is full. The arm not taken
// matches the empty phrase, which matches no row and reads nothing. A
// condition on the message (account, short words, flags) filters the walk.
// A sender, subject or recipient alone takes the newest arm only. Equal
// ranks are ordered by the index's key, so a longer page of the same search
// begins with the shorter one (a smart folder pages on that way).
export function buildSearchSql(parsed: ParsedSearchQuery, accountId?: string | null, limit = 50): SearchSql {
  const parts = searchParts(parsed, accountId);
  if (parts.match === null) {
    parts.params.push(limit);
    const sql =
      `SELECT DISTINCT ${HIT_COLUMNS}, 0 AS rank FROM ${parts.source}${whereClause(parts.conditions)} ` +
      `ORDER BY m.date DESC LIMIT $${parts.params.length}`;
    return { sql, params: parts.params };
  }
  const match = parts.match;
  const cap = parts.ranked ? `$${parts.params.push(RANKED_HIT_LIMIT)}` : null;
  const last = `$${parts.params.push(limit)}`;
  const arm = (matchExpression: string, rank: string, order: string) => {
    const conditions = [`${parts.index} MATCH ${matchExpression}`, ...parts.conditions];
    return (
      `SELECT * FROM (SELECT ${HIT_COLUMNS}, ${rank} AS rank FROM ${parts.source}${whereClause(conditions)} ` +
      `ORDER BY ${order} LIMIT ${last})`
    );
  };
  // The count walk is written once and kept: both arms read its answer, so
  // the walk (the dearest part of a match with many hits) runs once. A
  // match without a hit sends neither arm to the index: a word whose
  // trigrams are each common but never meet (a typo, a word no message
  // has) costs one walk of their lists instead of two.
  const few =
    cap !== null
      ? `WITH few(hits) AS MATERIALIZED (SELECT COUNT(*) FROM ` +
        `(SELECT 1 FROM messages_fts WHERE messages_fts MATCH ${match} LIMIT ${cap})) `
      : '';
  const when = (test: string) => `CASE WHEN (SELECT hits FROM few) ${test} THEN ${match} ELSE '""' END`;
  const source =
    cap !== null
      ? `${arm(when(`BETWEEN 1 AND ${cap} - 1`), 'messages_fts.rank', 'messages_fts.rank, messages_fts.rowid DESC')} UNION ALL ` +
        arm(when(`>= ${cap}`), '0', 'messages_fts.rowid DESC')
      : arm(match, '0', `${parts.index}.rowid DESC`);
  const sql =
    `${few}SELECT DISTINCT message_id, account_id, thread_id, subject, from_name, from_address, snippet, date, rank ` +
    `FROM (${source}) ORDER BY rank, date DESC, message_id LIMIT ${last}`;
  return { sql, params: parts.params };
}

// The number of distinct messages the same search matches, built from the
// same parts rather than by rewriting the listing's text.
export function buildSearchCountSql(parsed: ParsedSearchQuery, accountId?: string | null): SearchSql {
  const parts = searchParts(parsed, accountId);
  const conditions = parts.match === null ? parts.conditions : [`${parts.index} MATCH ${parts.match}`, ...parts.conditions];
  return {
    sql: `SELECT COUNT(DISTINCT m.id) AS count FROM ${parts.source}${whereClause(conditions)}`,
    params: parts.params,
  };
}
