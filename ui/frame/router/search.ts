// The search part of the three list routes, and the view identifiers.
import { isInboxCategory, type InboxCategory } from '../stores/navItems';

export interface MailSearch {
  q?: string;
  category?: InboxCategory;
}

// Keeps a non-empty search text and one of the five inbox categories; every
// other key and value is dropped before any view sees it.
export function validateMailSearch(search: Record<string, unknown>): MailSearch {
  const result: MailSearch = {};
  if (typeof search.q === 'string' && search.q !== '') result.q = search.q;
  if (isInboxCategory(search.category)) result.category = search.category;
  return result;
}

export const SYSTEM_VIEWS = ['inbox', 'starred', 'snoozed', 'sent', 'drafts', 'trash', 'spam', 'all'] as const;
export const SMART_FOLDER_PREFIX = 'smart-folder:';

export function isSystemView(view: string): boolean {
  return (SYSTEM_VIEWS as readonly string[]).includes(view);
}

// Search values stay text: "?q=123" is the search text "123", not a number.
export function parseSearch(searchText: string): Record<string, string> {
  const params = new URLSearchParams(searchText.startsWith('?') ? searchText.slice(1) : searchText);
  const result: Record<string, string> = {};
  for (const [key, value] of params) result[key] = value;
  return result;
}

export function stringifySearch(search: Record<string, unknown>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(search)) {
    if (value === undefined || value === null) continue;
    params.set(key, typeof value === 'string' ? value : JSON.stringify(value));
  }
  const text = params.toString();
  return text === '' ? '' : `?${text}`;
}
