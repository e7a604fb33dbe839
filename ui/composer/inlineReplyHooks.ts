// The assistant's reply drafts for the inline reply. Until the assistant
// installs its own, auto-drafting is off and nothing is generated.
import type { MessageRow } from '../store/messages';

export interface InlineReplyHooks {
  isAutoDraftEnabled(): Promise<boolean>;
  generateAutoDraft(threadId: string, accountId: string, messages: MessageRow[], mode: 'reply' | 'replyAll'): Promise<string | null>;
  // Drops the stored draft of that mode and writes a new one.
  regenerateAutoDraft(threadId: string, accountId: string, messages: MessageRow[], mode: 'reply' | 'replyAll'): Promise<string | null>;
}

export const inlineReplyHooks: InlineReplyHooks = {
  isAutoDraftEnabled: async () => false,
  generateAutoDraft: async () => null,
  regenerateAutoDraft: async () => null,
};

export function installInlineReplyHooks(parts: Partial<InlineReplyHooks>): void {
  Object.assign(inlineReplyHooks, parts);
}
