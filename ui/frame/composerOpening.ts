// Opening the composer from outside it (a mail link, the global shortcut, a
// template) must not throw away a message the user is writing: it is saved
// as a draft first, or the user is asked.
import { useComposerStore, type ComposerOptions, type ComposerState } from './stores/composerStore';

export const REPLACE_COMPOSER_QUESTION = 'Discard the message you are writing and start a new one?';

export function holdsUnsavedText(s: Pick<ComposerState, 'isOpen' | 'to' | 'cc' | 'bcc' | 'subject' | 'bodyHtml' | 'attachments'>): boolean {
  if (!s.isOpen) return false;
  const body = s.bodyHtml.replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ').trim();
  return s.to.length + s.cc.length + s.bcc.length + s.attachments.length > 0 || s.subject.trim() !== '' || body !== '';
}

export interface ComposerOpeningDeps {
  saveDraft(): Promise<boolean>;
  confirm(question: string): boolean;
}

// Resolves with whether the composer was opened with the options.
export async function openComposerKeepingText(options: ComposerOptions, deps: ComposerOpeningDeps): Promise<boolean> {
  const store = useComposerStore.getState();
  if (holdsUnsavedText(store)) {
    let saved = false;
    try {
      saved = await deps.saveDraft();
    } catch (error) {
      console.error('Failed to save the open message as a draft:', error);
    }
    if (!saved && !deps.confirm(REPLACE_COMPOSER_QUESTION)) return false;
  }
  useComposerStore.getState().openComposer(options);
  return true;
}
