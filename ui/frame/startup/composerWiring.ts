// Hands the composer what lives above it (the frame's dialog, the pop-out,
// the rule for replacing an open message, the UI store's flags) and hands
// the frame the composer's views and draft entry points. Loaded by the
// start-up services, in the main window and in pop-outs alike.
import { createElement } from 'react';

import type { ComposerAttachment } from '../../composer/attachments';
import { Composer, setComposerData } from '../../composer/Composer';
import { offerAttachments, requestAttachments } from '../../composer/popoutAttachments';
import { dismissFailure } from '../../composer/sendQueue';
import { reopenFailedSend, reopenMessage, setComposeDeps, undoNewestSend } from '../../composer/composerActions';
import { installComposerHooks } from '../../composer/composerHooks';
import { saveDraftNow, setDraftDeps, stopDraftAutoSave } from '../../composer/draftAutoSave';
import { acceptHandovers, listenForSettledSends } from '../../composer/sendHandover';
import { newestTimer, sendQueue, setDeliveryDeps } from '../../composer/sendQueue';
import { UndoSendToastView } from '../../composer/UndoSendToast';
import { archiveThread, createDraft, deleteDraft, sendEmail, updateDraft } from '../../providers/emailActions';
import { dropQueuedDraft, findQueuedDraft, replaceQueuedDraft } from '../../providers/queuedDrafts';
import { refreshPendingCount } from '../../providers/queueProcessor';
import { getAliasesForAccount, toSendAsAlias } from '../../providers/hosted/sendAsAliases';
import { currentWindowLabel } from '../../shell/window';
import { searchContacts, upsertContact } from '../../store/contacts';
import { getReplyHeaders } from '../../store/replyHeaders';
import { getSetting } from '../../store/settings';
import { getDefaultSignature } from '../../store/signatures';
import { sanitizeHtml } from '../../views/safety/html';
import { bareAddress } from '../../views/thread/addresses';
import { openComposerKeepingText } from '../composerOpening';
import { engines, wireEngines } from '../engines';
import { InputDialog } from '../kit/InputDialog';
import { popOutComposer } from '../popout/openPopout';
import { useComposerStore } from '../stores/composerStore';
import { useUiStore } from '../stores/uiStore';

const label = currentWindowLabel();

// The frame's pop-out carries files as a saved draft; the draft id it used is
// the last one the store held before it closed this composer.
async function popOutWithFiles(): Promise<boolean> {
  const files = useComposerStore.getState().attachments as ComposerAttachment[];
  let draftId = useComposerStore.getState().draftId;
  const stop = useComposerStore.subscribe((s) => {
    if (s.draftId) draftId = s.draftId;
  });
  try {
    const moved = await popOutComposer();
    if (moved && draftId && files.length > 0) offerAttachments(draftId, files);
    return moved;
  } finally {
    stop();
  }
}

// A composer window opened on a draft asks the window it came from for the
// draft's files, once, as it opens.
function takeOfferedFiles(): void {
  let asked = false;
  const stop = useComposerStore.subscribe((s) => {
    if (asked || !s.isOpen || !s.draftId) return;
    asked = true;
    stop();
    const draftId = s.draftId;
    void requestAttachments(draftId).then((files) => {
      const now = useComposerStore.getState();
      if (!now.isOpen || now.draftId !== draftId) return;
      const known = new Set(now.attachments.map((a) => a.id));
      for (const file of files) if (!known.has(file.id)) now.addAttachment(file);
    });
  });
}
const isComposerWindow = label.startsWith('compose-');

installComposerHooks({
  LinkDialog: InputDialog,
  openComposerKeepingText: (options) =>
    openComposerKeepingText(options, { saveDraft: () => engines.saveComposerDraft(), confirm: (q) => window.confirm(q) }),
  popOutComposer: () => popOutWithFiles(),
  isComposerWindow: () => isComposerWindow,
});

setComposerData({
  getAliases: async (accountId) => (await getAliasesForAccount(accountId)).map(toSendAsAlias),
  getDefaultSignature: (accountId) => getDefaultSignature(accountId),
  searchContacts: (text, limit) => searchContacts(text, limit),
});

// Each looked up when called, so that a test replacing a module still reaches
// the replacement.
setComposeDeps({
  getSetting: (key) => getSetting(key),
  sanitizeHtml: (html) => sanitizeHtml(html),
  getReplyHeaders: (accountId, messageId) => getReplyHeaders(accountId, messageId),
  deleteDraft: (accountId, draftId) => deleteDraft(accountId, draftId),
});

setDraftDeps({
  createDraft: (accountId, raw, threadId) => createDraft(accountId, raw, threadId),
  updateDraft: (accountId, draftId, raw, threadId) => updateDraft(accountId, draftId, raw, threadId),
  findQueuedDraft: (accountId, raw, threadId) => findQueuedDraft(accountId, raw, threadId),
  replaceQueuedDraft: (operationId, raw, threadId) => replaceQueuedDraft(operationId, raw, threadId),
  dropQueuedDraft: (operationId) => dropQueuedDraft(operationId),
});

// The main window runs the delays of the pop-outs' sends.
const handovers = label === 'main' ? acceptHandovers() : null;
if (isComposerWindow) {
  void listenForSettledSends((fields) => reopenMessage(fields));
  takeOfferedFiles();
}

setDeliveryDeps({
  // A queued send is counted in the sidebar at once, not at the queue's next run.
  sendEmail: async (accountId, raw, threadId) => {
    const result = await sendEmail(accountId, raw, threadId);
    if (result.queued) void refreshPendingCount().catch((error) => console.warn('The pending count could not be read:', error));
    return result;
  },
  deleteDraft: (accountId, draftId) => deleteDraft(accountId, draftId),
  dropQueuedDraft: (operationId) => dropQueuedDraft(operationId),
  archiveThread: (accountId, threadId) => archiveThread(accountId, threadId, []),
  sendAndArchive: () => useUiStore.getState().sendAndArchive,
  // A recipient chip may carry a name ("Ann <ann@x>"): the contact is the address.
  upsertContact: (address) => upsertContact(bareAddress(address), null),
  settled: (id, outcome, error) => handovers?.settled(id, outcome, error),
});

// The composer store's view of the queue: the toast shows while any send
// waits, and the timer is the newest send's.
sendQueue.subscribe((state) => {
  const composer = useComposerStore.getState();
  composer.setUndoSendVisible(state.pending.length > 0);
  composer.setUndoSendTimer(newestTimer());
});

function UndoSendToast() {
  return createElement(UndoSendToastView, {
    onUndo: () => void undoNewestSend(),
    onReopen: (failure) => void reopenFailedSend(failure),
    onDismiss: (failure) => void dismissFailure(failure.id),
  });
}

wireEngines({
  Composer,
  UndoSendToast,
  saveComposerDraft: () => saveDraftNow(),
  stopDraftAutoSave,
});
