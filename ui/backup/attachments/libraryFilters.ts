// The attachment library's filters and entry texts. Pure: the page holds the
// rows, these decide which of them show and how they read.
import type { LibraryAttachmentRow } from '../../store/messages';
import {
  isArchiveFile,
  isImageFile,
  isPdfFile,
  isSpreadsheetFile,
  isWordFile,
} from '../../views/files/attachmentUtils';

export const DAY_MS = 86_400_000;
export const MB = 1_048_576;

export type TypeFilter = 'all' | 'images' | 'pdfs' | 'documents' | 'spreadsheets' | 'archives' | 'other';
export type AgeFilter = 'all' | 'today' | 'week' | 'month' | 'year';
export type SizeFilter = 'all' | 'small' | 'medium' | 'large';

type Entry = Pick<LibraryAttachmentRow, 'filename' | 'mime_type' | 'size' | 'date' | 'subject' | 'from_name' | 'from_address'>;

const knownKind = (e: Entry) =>
  isImageFile(e.mime_type) ||
  isPdfFile(e.mime_type, e.filename) ||
  isWordFile(e.mime_type, e.filename) ||
  isSpreadsheetFile(e.mime_type, e.filename) ||
  isArchiveFile(e.mime_type);

const TYPE_TESTS: Record<TypeFilter, (e: Entry) => boolean> = {
  all: () => true,
  images: (e) => isImageFile(e.mime_type),
  pdfs: (e) => isPdfFile(e.mime_type, e.filename),
  documents: (e) => isWordFile(e.mime_type, e.filename),
  spreadsheets: (e) => isSpreadsheetFile(e.mime_type, e.filename),
  archives: (e) => isArchiveFile(e.mime_type),
  other: (e) => !knownKind(e),
};

export const ATTACHMENT_TYPE_FILTERS: readonly { value: TypeFilter; label: string }[] = [
  { value: 'all', label: 'All types' },
  { value: 'images', label: 'Images' },
  { value: 'pdfs', label: 'PDFs' },
  { value: 'documents', label: 'Documents' },
  { value: 'spreadsheets', label: 'Spreadsheets' },
  { value: 'archives', label: 'Archives' },
  { value: 'other', label: 'Other' },
];

const AGE_LIMITS: Record<AgeFilter, number> = { all: Infinity, today: DAY_MS, week: 7 * DAY_MS, month: 30 * DAY_MS, year: 365 * DAY_MS };

export const ATTACHMENT_AGE_FILTERS: readonly { value: AgeFilter; label: string }[] = [
  { value: 'all', label: 'Any time' },
  { value: 'today', label: 'Today' },
  { value: 'week', label: 'Past week' },
  { value: 'month', label: 'Past month' },
  { value: 'year', label: 'Past year' },
];

const SIZE_TESTS: Record<SizeFilter, (size: number) => boolean> = {
  all: () => true,
  small: (s) => s < MB,
  medium: (s) => s >= MB && s <= 10 * MB,
  large: (s) => s > 10 * MB,
};

export const ATTACHMENT_SIZE_FILTERS: readonly { value: SizeFilter; label: string }[] = [
  { value: 'all', label: 'Any size' },
  { value: 'small', label: '< 1 MB' },
  { value: 'medium', label: '1–10 MB' },
  { value: 'large', label: '> 10 MB' },
];

export interface LibraryFilters {
  search: string;
  type: TypeFilter;
  // "all" or a sender address.
  sender: string;
  age: AgeFilter;
  size: SizeFilter;
}

export const NO_FILTERS: LibraryFilters = { search: '', type: 'all', sender: 'all', age: 'all', size: 'all' };

const hasDate = (date: number | null | undefined): date is number => typeof date === 'number' && Number.isFinite(date) && date > 0;

// Keeps the load's order (newest message first). The search text is only
// lower-cased: a trailing blank must be matched.
export function filterAttachments<T extends Entry>(entries: readonly T[], f: LibraryFilters, now: number): T[] {
  const q = f.search.toLowerCase();
  const ageLimit = AGE_LIMITS[f.age];
  return entries.filter((e) => {
    if (q !== '') {
      const fields = [e.filename, e.subject, e.from_name, e.from_address];
      if (!fields.some((v) => typeof v === 'string' && v.toLowerCase().includes(q))) return false;
    }
    if (!TYPE_TESTS[f.type](e)) return false;
    if (f.sender !== 'all' && e.from_address !== f.sender) return false;
    if (hasDate(e.date) && !(now - e.date < ageLimit)) return false;
    return SIZE_TESTS[f.size](e.size ?? 0);
  });
}

export function formatRelativeAge(date: number | null | undefined, now: number): string {
  if (!hasDate(date)) return '';
  const minutes = Math.floor((now - date) / 60_000);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo ago`;
  return `${Math.floor(months / 12)}y ago`;
}

export function formatShortDate(date: number | null | undefined): string {
  if (!hasDate(date)) return '';
  return new Date(date).toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
}

export const senderText = (e: Pick<Entry, 'from_name' | 'from_address'>) => e.from_name || e.from_address || 'Unknown';
export const nameText = (e: Pick<Entry, 'filename'>) => e.filename || 'Unnamed';
