// The variables a template body may hold, filled in when a shortcut expands.
import { nowMs } from '../providers/clock';
import { getContactByEmail } from '../store/contacts';

export const TEMPLATE_VARIABLES = [
  { key: '{{first_name}}', description: "Recipient's first name" },
  { key: '{{last_name}}', description: "Recipient's last name" },
  { key: '{{email}}', description: "Recipient's email address" },
  { key: '{{my_name}}', description: 'Your display name' },
  { key: '{{my_email}}', description: 'Your email address' },
  { key: '{{subject}}', description: 'Thread subject' },
  { key: '{{date}}', description: "Today's date" },
  { key: '{{day}}', description: 'Day of week' },
] as const;

export type TemplateVariableKey = (typeof TEMPLATE_VARIABLES)[number]['key'];

export interface TemplateContext {
  recipientEmail?: string;
  recipientName?: string;
  senderEmail?: string;
  senderName?: string;
  subject?: string;
}

export interface ContactLookup {
  (address: string): Promise<{ display_name: string | null } | null>;
}

export function splitName(name: string | null | undefined): { first: string; last: string } {
  const words = (name ?? '').trim().split(/\s+/).filter((w) => w !== '');
  return { first: words[0] ?? '', last: words.slice(1).join(' ') };
}

// A recipient as a chip holds it: a bare address (kept as written), or
// "Name <address>".
export function parseRecipient(entry: string | undefined): { name: string; address: string } {
  const named = /^\s*"?([^"<]*?)"?\s*<([^<>\s]+)>\s*$/.exec(entry ?? '');
  return named ? { name: named[1].trim(), address: named[2] } : { name: '', address: entry ?? '' };
}

export async function resolveRecipientName(context: TemplateContext, lookup: ContactLookup = getContactByEmail): Promise<string> {
  if (context.recipientName) return context.recipientName;
  const { name, address } = parseRecipient(context.recipientEmail);
  if (name) return name;
  if (!address.trim()) return '';
  try {
    return (await lookup(address))?.display_name ?? '';
  } catch {
    return '';
  }
}

const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
const escapeHtml = (text: string) => text.replace(/[&<>"]/g, (c) => ENTITIES[c]);

const KEYS = TEMPLATE_VARIABLES.map((v) => v.key.replace(/[{}]/g, '\\$&')).join('|');
// A key with the blanks before it and a comma after it: a value that is not
// known takes the blanks along, and the comma too where the key opens the
// text or an element, so "Hi {{first_name}}, …" reads "Hi, …" and
// "<p>{{first_name}}, thanks" "<p>thanks", never a gap or a dangling comma.
const BLANK = '(?:[ \\t]|&nbsp;)';
const KEY_PATTERN = new RegExp(`(^|>)?(${BLANK}*)(${KEYS})(${BLANK}*,${BLANK}*)?`, 'g');

// Every key is replaced in one pass over the template, so a value that
// happens to hold a key (a contact named "{{my_email}}") stays as written
// instead of pulling the sender's data into the message.
export async function expandTemplateVariables(html: string, context: TemplateContext, lookup?: ContactLookup): Promise<string> {
  if (!html.includes('{{')) return html;
  const { first, last } = splitName(await resolveRecipientName(context, lookup));
  const today = new Date(nowMs());
  const values: Record<TemplateVariableKey, string> = {
    '{{first_name}}': first,
    '{{last_name}}': last,
    '{{email}}': parseRecipient(context.recipientEmail).address,
    '{{my_name}}': context.senderName ?? '',
    '{{my_email}}': context.senderEmail ?? '',
    '{{subject}}': context.subject ?? '',
    '{{date}}': today.toLocaleDateString('en-US', { month: 'long', day: 'numeric', year: 'numeric' }),
    '{{day}}': today.toLocaleDateString('en-US', { weekday: 'long' }),
  };
  return html.replace(KEY_PATTERN, (_, opening: string | undefined, before: string, key: string, comma: string | undefined) => {
    const value = values[key as TemplateVariableKey];
    const start = opening ?? '';
    if (value !== '') return `${start}${before}${escapeHtml(value)}${comma ?? ''}`;
    // At the start of the text or of an element, the comma goes with it.
    if (opening !== undefined) return `${start}${before}`;
    return comma ?? '';
  });
}
