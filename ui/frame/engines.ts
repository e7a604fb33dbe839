// Entry points of subsystems that the frame calls but does not own: the
// email-action executor, the hosted-mail clients, templates, messages and the
// views of the composer and the thread. Each starts as an UNWIRED hook that
// fails (or renders nothing) with a clear text; the subsystem installs its
// function through wireEngines. This registry imports types only: whatever
// it imported at run time would load in every window that names an engine,
// and would close a circle as soon as that module called an engine itself.
import type { ComponentType } from 'react';

import type { ThreadItem } from '../store/threadStore';

export interface ThreadLabelClient {
  modifyThreadLabels(threadId: string, add: string[], remove: string[]): Promise<void>;
}

export interface MessageTemplate {
  id: string;
  name: string;
  subject: string | null;
  bodyHtml: string;
}

export interface UnsubscribeSource {
  listUnsubscribe: string | null;
  listUnsubscribePost?: string | null;
  fromAddress?: string | null;
  fromName?: string | null;
}

export interface UnsubscribeOutcome {
  method: string;
  success: boolean;
}

export interface FrameEngines {
  archiveThread(accountId: string, threadId: string): Promise<void>;
  trashThread(accountId: string, threadId: string): Promise<void>;
  permanentDeleteThread(accountId: string, threadId: string): Promise<void>;
  spamThread(accountId: string, threadId: string, isSpam: boolean): Promise<void>;
  starThread(accountId: string, threadId: string, starred: boolean): Promise<void>;
  deleteThreadDrafts(accountId: string, threadId: string): Promise<void>;
  // The account's hosted-mail client; rejects for accounts without one.
  getThreadLabelClient(accountId: string): Promise<ThreadLabelClient>;
  getTemplatesForAccount(accountId: string): Promise<MessageTemplate[]>;
  // The thread's messages oldest first, with their List-Unsubscribe headers.
  getUnsubscribeSources(accountId: string, threadId: string): Promise<UnsubscribeSource[]>;
  extractUnsubscribeLink(source: UnsubscribeSource): string | null;
  executeUnsubscribe(
    accountId: string,
    threadId: string,
    fromAddress: string,
    fromName: string | null,
    listUnsubscribe: string,
    listUnsubscribePost: string | null,
  ): Promise<UnsubscribeOutcome>;
  // Saves what the composer holds as a draft; false when it could not.
  saveComposerDraft(): Promise<boolean>;
  stopDraftAutoSave(): void;
  ThreadView: ComponentType<{ thread: ThreadItem }> | null;
  Composer: ComponentType | null;
  UndoSendToast: ComponentType | null;
  LabelEditor: ComponentType<{ accountId: string; labelId?: string; variant: 'sidebar'; onDone(): void }> | null;
}

const unwired = (name: string) => async (): Promise<never> => {
  throw new Error(`${name} is not available yet`);
};

export const engines: FrameEngines = {
  // The email-action executor's shorthands, wired by startup/mailWiring.
  archiveThread: unwired('archiveThread'),
  trashThread: unwired('trashThread'),
  permanentDeleteThread: unwired('permanentDeleteThread'),
  spamThread: unwired('spamThread'),
  starThread: unwired('starThread'),
  // Wired by startup/viewWiring.
  deleteThreadDrafts: unwired('deleteThreadDrafts'),
  // The hosted-mail client's thread label change, wired by startup/mailWiring.
  getThreadLabelClient: unwired('getThreadLabelClient'),
  // UNWIRED: composer templates; no templates until then.
  getTemplatesForAccount: async () => [],
  // Messages with their List-Unsubscribe headers, and the link parser:
  // wired by startup/threadWiring.
  getUnsubscribeSources: unwired('getUnsubscribeSources'),
  extractUnsubscribeLink: () => null,
  // Wired by startup/unsubscribeWiring.
  executeUnsubscribe: unwired('executeUnsubscribe'),
  // UNWIRED: composer drafts.
  saveComposerDraft: async () => false,
  stopDraftAutoSave: () => {},
  // The conversation view is wired by startup/threadWiring; UNWIRED: the others.
  ThreadView: null,
  Composer: null,
  UndoSendToast: null,
  LabelEditor: null,
};

export function wireEngines(parts: Partial<FrameEngines>): void {
  Object.assign(engines, parts);
}
