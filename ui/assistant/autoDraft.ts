// Reply drafts written in the user's style, cached per thread and reply
// mode so reopening a reply shows the same draft at once. The inline reply
// calls these; it decides whether the draft still fits its editor.
import { deleteAiCache, getAiCache, setAiCache } from './cache';
import { editorSafeHtml } from './editorHtml';
import { CLOSE_TAG, OPEN_TAG, cutUnits, fitBlocks, messageBlockText, neutralizeMailText, type AiMessage } from './format';
import { AUTO_DRAFT_PROMPT } from './prompts';
import { runAiPrompt } from './providers';
import { testConnection } from './service';
import { getOrCreateStyleProfile } from './writingStyle';
import { flagDefaultOn, getSetting } from '../store/settings';

export type AutoDraftMode = 'reply' | 'replyAll';

export const AUTO_DRAFT_LIMIT = 6000;

// At most AUTO_DRAFT_LIMIT units, cut as the other prompts are: the style
// paragraph and the closing tag always stay, the oldest messages go first
// and the newest, the one being answered, stays whole unless it alone is
// too long.
export function autoDraftContent(messages: readonly AiMessage[], style: string | null): string {
  const head = `${OPEN_TAG}Subject: ${cutUnits(neutralizeMailText(messages[0]?.subject || 'No subject'), 500)}\n\n`;
  const room = AUTO_DRAFT_LIMIT - head.length - CLOSE_TAG.length;
  const styleText = style !== null ? cutUnits(`\n\nUser's writing style:\n${style}`, room) : '';
  const thread = fitBlocks(messages.map(messageBlockText), room - styleText.length, false);
  return `${head}${thread}${CLOSE_TAG}${styleText}`;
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
