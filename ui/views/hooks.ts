// Parts of subsystems that the mail views show or call but do not own: the
// inline reply, the assistant's panels, the task panel, snooze and follow-up
// pickers, one-click unsubscribe, quick steps and inbox categories. Each is
// absent (null) until its subsystem installs it, and the views leave out
// what is absent. Types only come from elsewhere, so installing never loads
// this module's users, and nothing here loads a subsystem.
import type { ComponentType } from 'react';

import type { MessageRow } from '../store/messages';
import type { ThreadItem } from '../store/threadStore';

export interface UnsubscribeResult {
  success: boolean;
}

export interface QuickStep {
  id: string;
  account_id: string;
  name: string;
  description: string | null;
  shortcut: string | null;
  icon: string | null;
  is_enabled: number;
  continue_on_error: number;
  sort_order: number;
  created_at: number;
  actions: unknown[];
}

export interface FollowUpReminder {
  id: string;
}

export interface ViewHooks {
  InlineReply: ComponentType<{
    thread: ThreadItem;
    messages: MessageRow[];
    accountId: string;
    noReply: boolean;
    onSent(): void;
  }> | null;
  ThreadSummaryPanel: ComponentType<{ threadId: string; accountId: string; messages: MessageRow[] }> | null;
  QuickRepliesPanel: ComponentType<{ threadId: string; accountId: string; messages: MessageRow[]; noReply: boolean }> | null;
  ThreadTaskPanel: ComponentType<{ threadId: string; accountId: string }> | null;
  ExtractTaskDialog: ComponentType<{ isOpen: boolean; onClose(): void; threadId: string; accountId: string; messages: MessageRow[] }> | null;
  // Pickers hand back a time in Unix seconds.
  SnoozePicker: ComponentType<{ isOpen: boolean; onSnooze(until: number): void; onClose(): void }> | null;
  FollowUpPicker: ComponentType<{ isOpen: boolean; onSelect(at: number): void; onClose(): void }> | null;
  snoozeThread: ((accountId: string, threadId: string, until: number) => Promise<void>) | null;
  getFollowUpReminder: ((accountId: string, threadId: string) => Promise<FollowUpReminder | null>) | null;
  setFollowUpReminder: ((accountId: string, threadId: string, messageId: string, at: number) => Promise<void>) | null;
  cancelFollowUpReminder: ((accountId: string, threadId: string) => Promise<void>) | null;
  executeUnsubscribe:
    | ((
        accountId: string,
        threadId: string,
        fromAddress: string,
        fromName: string | null,
        listUnsubscribe: string,
        listUnsubscribePost: string | null,
      ) => Promise<UnsubscribeResult>)
    | null;
  getEnabledQuickSteps: ((accountId: string) => Promise<QuickStep[]>) | null;
  executeQuickStep: ((step: QuickStep, threadIds: string[], accountId: string) => Promise<void>) | null;
  // The inbox categories in their order, and setting one as the user's choice.
  categories: readonly string[] | null;
  setThreadCategory: ((accountId: string, threadId: string, category: string, byUser: boolean) => Promise<void>) | null;
  // A hosted-mail thread's drafts, deleted with its local row.
  deleteThreadDrafts: ((accountId: string, threadId: string) => Promise<void>) | null;
}

const absent = (): ViewHooks => ({
  InlineReply: null,
  ThreadSummaryPanel: null,
  QuickRepliesPanel: null,
  ThreadTaskPanel: null,
  ExtractTaskDialog: null,
  SnoozePicker: null,
  FollowUpPicker: null,
  snoozeThread: null,
  getFollowUpReminder: null,
  setFollowUpReminder: null,
  cancelFollowUpReminder: null,
  executeUnsubscribe: null,
  getEnabledQuickSteps: null,
  executeQuickStep: null,
  categories: null,
  setThreadCategory: null,
  deleteThreadDrafts: null,
});

export const viewHooks: ViewHooks = absent();

// Returns the uninstall, which puts back what was there before.
export function installViewHooks(parts: Partial<ViewHooks>): () => void {
  const before: Partial<ViewHooks> = {};
  for (const key of Object.keys(parts) as (keyof ViewHooks)[]) (before as Record<string, unknown>)[key] = viewHooks[key];
  Object.assign(viewHooks, parts);
  return () => void Object.assign(viewHooks, before);
}
