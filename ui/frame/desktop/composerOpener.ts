// The composer opening of the desktop services: keeps a message being written.
import { openComposerKeepingText } from '../composerOpening';
import { engines } from '../engines';
import type { ComposerOptions } from '../stores/composerStore';

export function openComposerFromOutside(options: ComposerOptions = {}): Promise<boolean> {
  return openComposerKeepingText(options, {
    saveDraft: () => engines.saveComposerDraft(),
    confirm: (question) => window.confirm(question),
  });
}
