// Installs the composer's signature choice, template menu, shortcut
// expansion and schedule button, and gives the command palette the
// account's templates, and puts the inline reply under the thread view with
// the assistant's reply drafts. Loaded in the main window and in pop-outs alike.
import { generateAutoDraft, isAutoDraftEnabled, regenerateAutoDraft } from '../../assistant/autoDraft';
import { SignatureSelector, TemplatePicker } from '../../composer/ComposerLibrary';
import { installComposerHooks } from '../../composer/composerHooks';
import { InlineReply } from '../../composer/InlineReply';
import { installInlineReplyHooks } from '../../composer/inlineReplyHooks';
import { ScheduleButton } from '../../composer/ScheduleButton';
import { expandShortcutAtCursor, setTemplateContext } from '../../composer/templateShortcuts';
import { useAccountStore } from '../../store/accountStore';
import { getTemplatesForAccount } from '../../store/templates';
import { installViewHooks } from '../../views/hooks';
import { wireEngines } from '../engines';
import { useComposerStore } from '../stores/composerStore';

function shortcutContext() {
  const composer = useComposerStore.getState();
  const accounts = useAccountStore.getState();
  const account = accounts.accounts.find((a) => a.id === accounts.activeAccountId);
  return {
    // The whole chip: a "Name <address>" one gives the variables both.
    ...(composer.to[0] ? { recipientEmail: composer.to[0] } : {}),
    senderEmail: account?.email,
    senderName: account?.displayName ?? undefined,
    ...(composer.subject !== '' ? { subject: composer.subject } : {}),
  };
}

function fillEmptySubject(subject: string): void {
  const composer = useComposerStore.getState();
  if (composer.subject === '') composer.setSubject(subject);
}

setTemplateContext(shortcutContext);

installComposerHooks({
  SignatureSelector,
  TemplatePicker,
  ScheduleButton,
  afterEditorChange: (editor) => {
    expandShortcutAtCursor(editor, shortcutContext, fillEmptySubject).catch((error) => console.warn('Template shortcut failed:', error));
  },
});

wireEngines({
  getTemplatesForAccount: async (accountId) =>
    (await getTemplatesForAccount(accountId)).map((t) => ({ id: t.id, name: t.name, subject: t.subject, bodyHtml: t.body_html })),
});

installViewHooks({ InlineReply });
installInlineReplyHooks({
  isAutoDraftEnabled: () => isAutoDraftEnabled(),
  generateAutoDraft: (threadId, accountId, messages, mode) => generateAutoDraft(threadId, accountId, messages, mode),
  regenerateAutoDraft: (threadId, accountId, messages, mode) => regenerateAutoDraft(threadId, accountId, messages, mode),
});
