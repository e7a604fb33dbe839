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

export async function resolveRecipientName(context: TemplateContext, lookup: ContactLookup = getContactByEmail): Promise<string> {
  if (context.recipientName) return context.recipientName;
  if (!context.recipientEmail) return '';
  try {
    return (await lookup(context.recipientEmail))?.display_name ?? '';
  } catch {
    return '';
  }
}

const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
const escapeHtml = (text: string) => text.replace(/[&<>"]/g, (c) => ENTITIES[c]);

const KEY_PATTERN = new RegExp(TEMPLATE_VARIABLES.map((v) => v.key.replace(/[{}]/g, '\\$&')).join('|'), 'g');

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
    '{{email}}': context.recipientEmail ?? '',
    '{{my_name}}': context.senderName ?? '',
    '{{my_email}}': context.senderEmail ?? '',
    '{{subject}}': context.subject ?? '',
    '{{date}}': today.toLocaleDateString('en-US', { month: 'long', day: 'numeric', year: 'numeric' }),
    '{{day}}': today.toLocaleDateString('en-US', { weekday: 'long' }),
  };
  return html.replace(KEY_PATTERN, (key) => escapeHtml(values[key as TemplateVariableKey]));
}
