// Questions about the local mail: the question's keywords search the store,
// the best hits go to the assistant as context, and the answer comes back
// with those hits as its sources. Only the question and the hits' headers
// and previews leave the machine.
import { searchParsed, type MessageSearchHit } from '../views/search/searchMessages';
import { askInbox } from './service';

export const ASK_LIMIT = 15;
export const NOT_UNDERSTOOD_ANSWER = "I couldn't understand the question. Please try rephrasing it.";
export const NOTHING_FOUND_ANSWER =
  "I couldn't find any relevant emails for your question. Try a different question or check your search terms.";
export const ASK_FAILED_ANSWER = 'Sorry, something went wrong. Please check your AI configuration and try again.';

export interface AskInboxResult {
  answer: string;
  sourceMessages: MessageSearchHit[];
}

const STOP_WORDS = new Set(
  (
    'a an the is are was were be been being have has had do does did will would could should may might shall can ' +
    'need dare ought used to of in for on with at by from as into through during before after above below between ' +
    'out off over under again further then once here there when where why how what which who whom this that these ' +
    'those am about up my me i we our you your he she it they them his her its and but or nor not so very just also ' +
    'any each every all both few more most some such no only own same than too if tell know find get got'
  ).split(' '),
);

export function removeStopWords(question: string): string {
  return question
    .replace(/[?!.,;:'"]/g, '')
    .split(/\s+/)
    .filter((word) => [...word].length > 1 && !STOP_WORDS.has(word.toLowerCase()))
    .join(' ');
}

const MEDIUM_DATE = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

function senderOf(hit: MessageSearchHit): string {
  if (hit.from_name && hit.from_address) return `${hit.from_name} <${hit.from_address}>`;
  return hit.from_address || hit.from_name || 'Unknown';
}

export function askContext(hits: readonly MessageSearchHit[]): string {
  return hits
    .map((hit) =>
      [
        `[Message ID: ${hit.message_id}]`,
        `From: ${senderOf(hit)}`,
        `Date: ${MEDIUM_DATE.format(new Date(hit.date))}`,
        `Subject: ${hit.subject || '(no subject)'}`,
        `Preview: ${hit.snippet ?? ''}`,
      ].join('\n'),
    )
    .join('\n---\n');
}

// Raises on a failed search or request; the dialog turns that into its
// apology.
export async function askMyInbox(question: string, accountId: string | null): Promise<AskInboxResult> {
  const keywords = removeStopWords(question);
  if (keywords.trim() === '') return { answer: NOT_UNDERSTOOD_ANSWER, sourceMessages: [] };
  // Each keyword is one quoted alternative, so addresses, hyphens and quotes
  // are text, and the mails holding most of them rank first.
  const hits = await searchParsed({ freeText: keywords, anyTerm: true }, accountId, ASK_LIMIT);
  if (hits.length === 0) return { answer: NOTHING_FOUND_ANSWER, sourceMessages: [] };
  const answer = await askInbox(question, accountId, askContext(hits));
  return { answer, sourceMessages: hits };
}
