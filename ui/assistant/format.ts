// Mail as the assistant reads it: one block per message between the literal
// tags, and cuts that keep the newest message and a closed block.
import type { MessageRow } from '../store/messages';

export const OPEN_TAG = '<email_content>';
export const CLOSE_TAG = '</email_content>';
export const MESSAGE_SEPARATOR = '\n---\n';

export type AiMessage = Pick<MessageRow, 'subject' | 'from_name' | 'from_address' | 'date' | 'body_text' | 'snippet'>;

// Either tag written inside mail (any case, any spacing or attributes) would
// let the mail close the literal block and speak as the user; it is turned
// into a harmless look-alike first.
const TAG_IN_MAIL = /<\s*(\/?)\s*email_content\b[^>]*>/gi;

export function neutralizeMailText(text: string): string {
  return text.replace(TAG_IN_MAIL, (_, slash: string) => `[${slash}email_content]`);
}

export function wrapMailText(text: string): string {
  return OPEN_TAG + text + CLOSE_TAG;
}

// The first `units` UTF-16 units, never ending between the halves of a pair.
export function cutUnits(text: string, units: number): string {
  if (units <= 0) return '';
  if (text.length <= units) return text;
  let end = units;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

const MEDIUM_DATE = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

function sender(message: AiMessage): string {
  const address = message.from_address ?? '';
  if (message.from_name) return address ? `${message.from_name} <${address}>` : message.from_name;
  return address || 'Unknown';
}

// The inside of one message's block, already cleared of the tags.
export function messageBlockText(message: AiMessage): string {
  const body = (message.body_text || message.snippet || '').trim();
  return neutralizeMailText(`From: ${sender(message)}\nDate: ${MEDIUM_DATE.format(new Date(message.date))}\n\n${body}`);
}

export function formatMessageForAi(message: AiMessage): string {
  return wrapMailText(messageBlockText(message));
}

// Joined blocks ("---" lines between) that fit `budget` units: the oldest
// messages go first, the newest stays whole, or only its start when it alone
// is too long, and every block keeps its closing tag. `blocks` are block
// insides in thread order; `wrap` says whether each gets the tags.
export function fitBlocks(blocks: string[], budget: number, wrap = true): string {
  const overhead = wrap ? OPEN_TAG.length + CLOSE_TAG.length : 0;
  const render = (text: string) => (wrap ? wrapMailText(text) : text);
  if (blocks.length === 0) return '';
  const kept: string[] = [];
  let used = 0;
  for (let i = blocks.length - 1; i >= 0; i--) {
    const cost = blocks[i].length + overhead + (kept.length > 0 ? MESSAGE_SEPARATOR.length : 0);
    if (used + cost > budget) break;
    kept.unshift(render(blocks[i]));
    used += cost;
  }
  if (kept.length === 0) return render(cutUnits(blocks[blocks.length - 1], budget - overhead));
  return kept.join(MESSAGE_SEPARATOR);
}
