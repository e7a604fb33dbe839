// Small builders of mail rows for the data-function tests.
import type { MessageRecord } from '../messages';
import type { ThreadRecord } from '../threads';
import type { SqlHandle } from '../types';
import { insertRow } from './seed';

export async function seedAccount(db: SqlHandle, id = 'acc', email = `${id}@example.org`): Promise<void> {
  await insertRow(db, 'accounts', { id, email });
}

export function threadRecord(id: string, overrides: Partial<ThreadRecord> = {}): ThreadRecord {
  return {
    id,
    accountId: 'acc',
    subject: `Subject ${id}`,
    snippet: `Snippet ${id}`,
    lastMessageAt: 1_000,
    messageCount: 1,
    isRead: false,
    isStarred: false,
    isImportant: false,
    hasAttachments: false,
    ...overrides,
  };
}

export function messageRecord(id: string, threadId: string, overrides: Partial<MessageRecord> = {}): MessageRecord {
  return {
    id,
    accountId: 'acc',
    threadId,
    fromAddress: 'sender@example.org',
    fromName: 'Sender',
    toAddresses: 'me@example.org',
    ccAddresses: null,
    bccAddresses: null,
    replyTo: null,
    subject: `Subject ${id}`,
    snippet: `Snippet ${id}`,
    date: 1_000,
    isRead: false,
    isStarred: false,
    bodyHtml: null,
    bodyText: null,
    rawSize: 100,
    internalDate: 1_000,
    ...overrides,
  };
}
