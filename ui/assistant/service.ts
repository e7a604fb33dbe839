// The assistant's operations: each builds one user content from the
// program's data, asks through runAiPrompt with its fixed prompt and, where
// the feature needs structure, parses the answer. Raise AiError on a failed
// request; nothing is cached then.
import { getAiCache, setAiCache } from './cache';
import {
  CLOSE_TAG,
  OPEN_TAG,
  cutUnits,
  fitBlocks,
  messageBlockText,
  neutralizeMailText,
  wrapMailText,
  type AiMessage,
} from './format';
import {
  AI_CATEGORIES,
  ASK_INBOX_PROMPT,
  CATEGORIZE_PROMPT,
  COMPOSE_PROMPT,
  FORMALIZE_PROMPT,
  IMPROVE_PROMPT,
  REPLY_PROMPT,
  SHORTEN_PROMPT,
  SMART_LABEL_PROMPT,
  SMART_REPLIES_PROMPT,
  SUMMARY_PROMPT,
  TASK_EXTRACTION_PROMPT,
  type AiCategory,
} from './prompts';
import { runAiPrompt, runAiPromptAnswer, testActiveProviderConnection } from './providers';

export { deleteAiCache, getAiCache, setAiCache } from './cache';
export { formatMessageForAi, type AiMessage } from './format';
export * from './prompts';

export const SUMMARY_LIMIT = 6000;
export const REPLY_LIMIT = 4000;
export const SMART_REPLIES_LIMIT = 4000;
export const TASK_LIMIT = 6000;
export const SMART_REPLY_LENGTH = 200;
export const SMART_REPLY_FILLER = 'Thanks for the update.';

export type TransformMode = 'improve' | 'shorten' | 'formalize';

export interface AiThreadInput {
  id: string;
  fromAddress: string;
  subject: string;
  snippet: string;
}

export interface SmartLabelDefinition {
  labelId: string;
  description: string;
}

function subjectLine(messages: AiMessage[]): string {
  return `Subject: ${neutralizeMailText(messages[0]?.subject || 'No subject')}\n\n`;
}

export async function summarizeThread(threadId: string, accountId: string, messages: AiMessage[]): Promise<string> {
  const cached = await getAiCache(accountId, threadId, 'summary');
  if (cached) return cached;
  const head = subjectLine(messages);
  const content = head + fitBlocks(messages.map(messageBlockText), SUMMARY_LIMIT - head.length);
  const summary = await runAiPrompt(SUMMARY_PROMPT, content);
  await setAiCache(accountId, threadId, 'summary', summary);
  return summary;
}

export function composeFromPrompt(instructions: string): Promise<string> {
  return runAiPrompt(COMPOSE_PROMPT, instructions);
}

export function generateReply(messageTexts: string[], instructions?: string): Promise<string> {
  const inside = fitBlocks(messageTexts.map(neutralizeMailText), REPLY_LIMIT, false);
  let content = wrapMailText(inside);
  if (instructions) content += `\n\nInstructions: ${instructions}`;
  return runAiPrompt(REPLY_PROMPT, content);
}

const TRANSFORM_PROMPTS: Record<TransformMode, string> = {
  improve: IMPROVE_PROMPT,
  shorten: SHORTEN_PROMPT,
  formalize: FORMALIZE_PROMPT,
};

export const CUT_SHORT_TEXT = 'The AI answer was cut short; your text was not changed.';

// A rewrite stopped at the output limit is a fragment of the user's text;
// it raises rather than replace the whole.
export class AiCutShort extends Error {
  constructor() {
    super(CUT_SHORT_TEXT);
    this.name = 'AiCutShort';
  }
}

export async function transformText(html: string, mode: TransformMode): Promise<string> {
  const answer = await runAiPromptAnswer(TRANSFORM_PROMPTS[mode], html);
  if (answer.cutShort) throw new AiCutShort();
  return answer.text;
}

function textsOf(parsed: unknown): string[] | null {
  return Array.isArray(parsed) ? parsed.filter((e): e is string => typeof e === 'string') : null;
}

// Always three texts, whatever form the answer took.
export function parseSmartReplies(answer: string): string[] {
  let candidates: string[];
  const span = /\[[\s\S]*?\]/.exec(answer);
  if (span === null) {
    candidates = [answer];
  } else {
    let parsed: string[] | null = null;
    try {
      parsed = textsOf(JSON.parse(span[0]));
    } catch {
      parsed = null;
    }
    candidates =
      parsed ??
      answer
        .split(/\r?\n/)
        .map((line) => line.replace(/^\s*\d+\.\s*/, '').trim())
        .filter((line) => line !== '')
        .slice(0, 3);
  }
  const replies = candidates
    .map((text) => cutUnits(text.replace(/<[^>]*>/g, '').trim(), SMART_REPLY_LENGTH))
    .filter((text) => text !== '');
  while (replies.length < 3) replies.push(SMART_REPLY_FILLER);
  return replies.slice(0, 3);
}

function cachedReplies(stored: string | null): string[] | null {
  if (stored === null) return null;
  try {
    const parsed: unknown = JSON.parse(stored);
    return Array.isArray(parsed) ? (parsed as string[]) : null;
  } catch {
    return null;
  }
}

export async function generateSmartReplies(threadId: string, accountId: string, messages: AiMessage[]): Promise<string[]> {
  const cached = cachedReplies(await getAiCache(accountId, threadId, 'smart_replies'));
  if (cached !== null) return cached;
  const content = wrapMailText(fitBlocks(messages.map(messageBlockText), SMART_REPLIES_LIMIT));
  const replies = parseSmartReplies(await runAiPrompt(SMART_REPLIES_PROMPT, content));
  await setAiCache(accountId, threadId, 'smart_replies', JSON.stringify(replies));
  return replies;
}

// The account is not consulted: the context was chosen by the caller.
export function askInbox(question: string, _accountId: string | null, context: string): Promise<string> {
  return runAiPrompt(ASK_INBOX_PROMPT, `${wrapMailText(neutralizeMailText(context))}\n\nQuestion: ${question}`);
}

function threadLine(thread: AiThreadInput): string {
  const text = `ID:${thread.id} | From:${thread.fromAddress} | Subject:${thread.subject} | ${thread.snippet}`;
  return wrapMailText(neutralizeMailText(text));
}

// The "id:rest" lines of an answer for ids that were sent, in answer order.
// Callers keep the usable ones; a later usable line for an id replaces an
// earlier one, an unusable one changes nothing.
function answerLines(answer: string, sent: Set<string>): [string, string][] {
  const out: [string, string][] = [];
  for (const raw of answer.split(/\r?\n/)) {
    const line = raw.trim();
    const colon = line.indexOf(':');
    if (line === '' || colon < 0) continue;
    const id = line.slice(0, colon).trim();
    if (sent.has(id)) out.push([id, line.slice(colon + 1).trim()]);
  }
  return out;
}

export function parseCategories(answer: string, threadIds: string[]): Map<string, AiCategory> {
  const out = new Map<string, AiCategory>();
  for (const [id, category] of answerLines(answer, new Set(threadIds))) {
    if ((AI_CATEGORIES as readonly string[]).includes(category)) out.set(id, category as AiCategory);
  }
  return out;
}

export async function categorizeThreads(threads: AiThreadInput[]): Promise<Map<string, AiCategory>> {
  const answer = await runAiPrompt(CATEGORIZE_PROMPT, threads.map(threadLine).join('\n'));
  return parseCategories(
    answer,
    threads.map((t) => t.id),
  );
}

export function parseSmartLabels(answer: string, threadIds: string[], labelIds: string[]): Map<string, string[]> {
  const labels = new Set(labelIds);
  const out = new Map<string, string[]>();
  for (const [id, rest] of answerLines(answer, new Set(threadIds))) {
    const matched = [...new Set(rest.split(',').map((l) => l.trim()))].filter((l) => labels.has(l));
    if (matched.length > 0) out.set(id, matched);
  }
  return out;
}

export async function classifyThreadsBySmartLabels(
  threads: AiThreadInput[],
  labels: SmartLabelDefinition[],
): Promise<Map<string, string[]>> {
  const definitions = labels.map((l) => `LABEL_ID:${l.labelId} — ${l.description}`).join('\n');
  const content = `Label definitions:\n${definitions}\n\nThreads:\n${threads.map(threadLine).join('\n')}`;
  const answer = await runAiPrompt(SMART_LABEL_PROMPT, content);
  return parseSmartLabels(
    answer,
    threads.map((t) => t.id),
    labels.map((l) => l.labelId),
  );
}

// The answer comes back as it was written; the task list reads it.
export function extractTaskFromThread(_threadId: string, _accountId: string, messages: AiMessage[]): Promise<string> {
  const head = OPEN_TAG + subjectLine(messages);
  const inside = fitBlocks(messages.map(messageBlockText), TASK_LIMIT - head.length - CLOSE_TAG.length);
  return runAiPrompt(TASK_EXTRACTION_PROMPT, head + inside + CLOSE_TAG);
}

// False for every failure: no key, the assistant off, or no answer.
export async function testConnection(): Promise<boolean> {
  try {
    return await testActiveProviderConnection();
  } catch {
    return false;
  }
}
