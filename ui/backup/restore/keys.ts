// Duplicate keys of the restore. A message is known by its Message-ID and its
// second when it has one, so two messages of one subject sent in one second
// (notifications) stay apart; by subject and second only when the archived
// message has no Message-ID.
import type { ArchiveIndexEntry } from '../archive/types';
import type { StoredMessageKeyRow } from './data';

export const normalizeMessageId = (value: string | null | undefined): string =>
  (value ?? '').trim().replace(/^<+/, '').replace(/>+$/, '').trim().toLowerCase();

// Whole seconds of a stored date: Unix ms, or a text that parses.
export function dateSeconds(value: number | string | null | undefined): number | null {
  if (value === null || value === undefined) return null;
  const ms = typeof value === 'number' ? value : /^-?\d+$/.test(value.trim()) ? Number(value) : Date.parse(value);
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : null;
}

const subjectKey = (subject: string | null | undefined, seconds: number | null) =>
  `s:${(subject ?? '').trim().toLowerCase()}_${seconds ?? ''}`;
const idKey = (id: string, seconds: number | null) => `m:${id}_${seconds ?? ''}`;

// The keys a stored message answers to: its Message-ID key when it has one,
// and always its subject key (for archived messages without a Message-ID).
export function storedKeys(row: StoredMessageKeyRow): string[] {
  const seconds = dateSeconds(row.date);
  const id = normalizeMessageId(row.message_id_header);
  return id ? [idKey(id, seconds), subjectKey(row.subject, seconds)] : [subjectKey(row.subject, seconds)];
}

export function archiveKey(entry: Pick<ArchiveIndexEntry, 'messageIdHeader' | 'subject' | 'date'>): string {
  const seconds = dateSeconds(entry.date);
  const id = normalizeMessageId(entry.messageIdHeader);
  return id ? idKey(id, seconds) : subjectKey(entry.subject, seconds);
}

export function keySet(rows: readonly StoredMessageKeyRow[]): Set<string> {
  const keys = new Set<string>();
  for (const row of rows) for (const k of storedKeys(row)) keys.add(k);
  return keys;
}
