// Reply drafts written in the user's style, cached per thread and reply
// mode so reopening a reply shows the same draft at once. The inline reply
// calls these; it decides whether the draft still fits its editor.
import { deleteAiCache, getAiCache, setAiCache } from './cache';
import { editorSafeHtml } from './editorHtml';
import { CLOSE_TAG, MESSAGE_SEPARATOR, OPEN_TAG, cutUnits, messageBlockText, neutralizeMailText, type AiMessage } from './format';
import { AUTO_DRAFT_PROMPT } from './prompts';
import { runAiPrompt } from './providers';
import { testConnection } from './service';
import { getOrCreateStyleProfile } from './writingStyle';
import { flagDefaultOn, getSetting } from '../store/settings';

export type AutoDraftMode = 'reply' | 'replyAll';

export const AUTO_DRAFT_LIMIT = 6000;

export function autoDraftContent(messages: readonly AiMessage[], style: string | null): string {
  const subject = neutralizeMailText(messages[0]?.subject || 'No subject');
  const thread = messages.map(messageBlockText).join(MESSAGE_SEPARATOR);
  let content = `${OPEN_TAG}Subject: ${subject}\n\n${thread}${CLOSE_TAG}`;
  if (style !== null) content += `\n\nUser's writing style:\n${style}`;
  return cutUnits(content, AUTO_DRAFT_LIMIT);
}

// The stored draft is already safe for an editor; so is every new one.
export async function generateAutoDraft(
  threadId: string,
  accountId: string,
  messages: readonly AiMessage[],
  mode: AutoDraftMode,
): Promise<string> {
  const type = `auto_draft_${mode}` as const;
  const cached = await getAiCache(accountId, threadId, type);
  if (cached !== null) return cached;
  const style = await getOrCreateStyleProfile(accountId);
  const draft = editorSafeHtml(await runAiPrompt(AUTO_DRAFT_PROMPT, autoDraftContent(messages, style)));
  await setAiCache(accountId, threadId, type, draft);
  return draft;
}

export async function regenerateAutoDraft(
  threadId: string,
  accountId: string,
  messages: readonly AiMessage[],
  mode: AutoDraftMode,
): Promise<string> {
  await deleteAiCache(accountId, threadId, `auto_draft_${mode}`);
  return generateAutoDraft(threadId, accountId, messages, mode);
}

// One minimal request each time; false on every failure.
export async function isAutoDraftEnabled(): Promise<boolean> {
  if (!flagDefaultOn(await getSetting('ai_auto_draft_enabled'))) return false;
  return testConnection();
}
