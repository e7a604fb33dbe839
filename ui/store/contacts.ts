// The address book (one for all accounts, built from sent mail) and the
// per-sender queries of the contact panel.
import { dbOf } from './handle';
import type { SqlHandle } from './types';

export interface ContactRow {
  id: string;
  email: string;
  display_name: string | null;
  avatar_url: string | null;
  frequency: number;
  last_contacted_at: number | null;
  created_at: number;
  updated_at: number;
  first_contacted_at: number | null;
  notes: string | null;
}

export function normalizeEmail(address: string): string {
  return address.trim().toLowerCase();
}

// Free webmail services: a shared domain says nothing about who works together.
export const PUBLIC_MAIL_DOMAINS: ReadonlySet<string> = new Set([
  'gmail.com',
  'googlemail.com',
  'yahoo.com',
  'yahoo.co.uk',
  'ymail.com',
  'hotmail.com',
  'hotmail.co.uk',
  'outlook.com',
  'live.com',
  'msn.com',
  'aol.com',
  'icloud.com',
  'me.com',
  'mac.com',
  'protonmail.com',
  'proton.me',
  'gmx.com',
  'mail.com',
]);

// Contacts are stored normalised, so `=` finds them; message senders are
// stored as the providers wrote them, so sender queries ignore ASCII case.
const FROM_SENDER = 'm.from_address = $1 COLLATE NOCASE';

export async function searchContacts(text: string, limit = 10, on?: SqlHandle): Promise<ContactRow[]> {
  return (await dbOf(on)).select<ContactRow>(
    `SELECT * FROM contacts WHERE email LIKE $1 OR display_name LIKE $1
     ORDER BY frequency DESC, display_name ASC LIMIT $2`,
    [`%${text}%`, limit],
  );
}

export async function listContacts(limit = 500, offset = 0, on?: SqlHandle): Promise<ContactRow[]> {
  return (await dbOf(on)).select<ContactRow>(
    'SELECT * FROM contacts ORDER BY frequency DESC, display_name ASC LIMIT $1 OFFSET $2',
    [limit, offset],
  );
}

export async function renameContact(id: string, name: string | null, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE contacts SET display_name = $1, updated_at = unixepoch() WHERE id = $2', [
    name,
    id,
  ]);
}

export async function deleteContact(id: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('DELETE FROM contacts WHERE id = $1', [id]);
}

export async function upsertContact(address: string, name: string | null, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute(
    `INSERT INTO contacts (id, email, display_name, last_contacted_at) VALUES ($1, $2, $3, unixepoch())
     ON CONFLICT (email) DO UPDATE SET
       display_name = COALESCE(excluded.display_name, display_name),
       frequency = frequency + 1,
       last_contacted_at = unixepoch(),
       updated_at = unixepoch()`,
    [crypto.randomUUID(), normalizeEmail(address), name],
  );
}

export async function getContactByEmail(address: string, on?: SqlHandle): Promise<ContactRow | null> {
  const rows = await (await dbOf(on)).select<ContactRow>('SELECT * FROM contacts WHERE email = $1', [
    normalizeEmail(address),
  ]);
  return rows[0] ?? null;
}

export async function setContactAvatar(address: string, url: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE contacts SET avatar_url = $1, updated_at = unixepoch() WHERE email = $2', [
    url,
    normalizeEmail(address),
  ]);
}

export async function setContactNotes(address: string, notes: string, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE contacts SET notes = $1, updated_at = unixepoch() WHERE email = $2', [
    notes === '' ? null : notes,
    normalizeEmail(address),
  ]);
}

export interface SenderStats {
  emailCount: number;
  firstEmail: number | null;
  lastEmail: number | null;
}

export async function getSenderStats(address: string, on?: SqlHandle): Promise<SenderStats> {
  const rows = await (await dbOf(on)).select<{ count: number; first: number | null; last: number | null }>(
    `SELECT COUNT(*) AS count, MIN(m.date) AS first, MAX(m.date) AS last FROM messages m WHERE ${FROM_SENDER}`,
    [normalizeEmail(address)],
  );
  return { emailCount: rows[0].count, firstEmail: rows[0].first, lastEmail: rows[0].last };
}

export interface SenderThreadRow {
  thread_id: string;
  subject: string | null;
  last_message_at: number | null;
}

export async function getRecentThreadsFromSender(address: string, limit = 5, on?: SqlHandle): Promise<SenderThreadRow[]> {
  return (await dbOf(on)).select<SenderThreadRow>(
    `SELECT DISTINCT t.id AS thread_id, t.subject, t.last_message_at
     FROM messages m JOIN threads t ON t.account_id = m.account_id AND t.id = m.thread_id
     WHERE ${FROM_SENDER}
     ORDER BY t.last_message_at DESC LIMIT $2`,
    [normalizeEmail(address), limit],
  );
}

export interface SenderAttachmentRow {
  filename: string;
  mime_type: string | null;
  size: number | null;
  date: number;
}

export async function getRecentAttachmentsFromSender(
  address: string,
  limit = 5,
  on?: SqlHandle,
): Promise<SenderAttachmentRow[]> {
  return (await dbOf(on)).select<SenderAttachmentRow>(
    `SELECT a.filename, a.mime_type, a.size, m.date
     FROM messages m JOIN attachments a ON a.account_id = m.account_id AND a.message_id = m.id
     WHERE ${FROM_SENDER} AND a.is_inline = 0 AND a.filename IS NOT NULL AND a.filename <> ''
     ORDER BY m.date DESC LIMIT $2`,
    [normalizeEmail(address), limit],
  );
}

export type DomainContactRow = Pick<ContactRow, 'email' | 'display_name' | 'avatar_url'>;

export async function getSameDomainContacts(address: string, limit = 5, on?: SqlHandle): Promise<DomainContactRow[]> {
  const normalized = normalizeEmail(address);
  const at = normalized.indexOf('@');
  if (at < 0) return [];
  const domain = normalized.slice(at + 1);
  if (domain === '' || PUBLIC_MAIL_DOMAINS.has(domain)) return [];
  // The domain is compared as text, not as a LIKE pattern: "_" and "%" are
  // common in neither, but a pattern would let them match anything.
  return (await dbOf(on)).select<DomainContactRow>(
    `SELECT email, display_name, avatar_url FROM contacts
     WHERE substr(email, -length($1)) = $1 AND email <> $2
     ORDER BY frequency DESC LIMIT $3`,
    [`@${domain}`, normalized, limit],
  );
}

export async function getLatestAuthResults(address: string, on?: SqlHandle): Promise<string | null> {
  const rows = await (await dbOf(on)).select<{ auth_results: string }>(
    `SELECT m.auth_results FROM messages m WHERE ${FROM_SENDER} AND m.auth_results IS NOT NULL
     ORDER BY m.date DESC LIMIT 1`,
    [normalizeEmail(address)],
  );
  return rows[0]?.auth_results ?? null;
}
