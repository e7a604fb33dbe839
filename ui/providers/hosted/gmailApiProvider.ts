// The mail provider of a hosted-mail account, over its REST client. The
// service's labels are the folders, and every thread action is one label
// change on the whole thread (the message ids are not needed). Apart from the
// connection test nothing is caught here: the client's failures reach the
// email-action executor unchanged, which classifies them by their status.
//
// The synchronisation of these accounts is the hosted-mail sync engine's;
// initialSync and deltaSync here serve callers that want a provider-level
// pass (the profile's history id, and the messages a history adds).
import type {
  AttachmentData,
  ConnectionTestResult,
  EmailFolder,
  EmailProvider,
  ParsedMessage,
  ProviderProfile,
  RawMessage,
  SyncResult,
} from '../emailProvider';
import { getGmailClient, type GmailClient, type GmailLabel } from './gmailClient';
import { parseGmailMessage } from './gmailMessageParser';

export const SYSTEM_LABEL_SPECIAL_USE: Readonly<Record<string, string>> = {
  SENT: '\\Sent',
  TRASH: '\\Trash',
  DRAFT: '\\Drafts',
  SPAM: '\\Junk',
};

export const GMAIL_SYSTEM_LABELS = [
  'INBOX',
  'SENT',
  'DRAFT',
  'TRASH',
  'SPAM',
  'STARRED',
  'UNREAD',
  'IMPORTANT',
  'SNOOZED',
  'CHAT',
] as const;
export const CATEGORY_LABEL_PREFIX = 'CATEGORY_';

// The label changes of each thread action: what is added and what removed.
// Null lists are not sent.
export interface LabelChange {
  add: string[] | null;
  remove: string[] | null;
}

export const THREAD_ACTIONS = {
  archive: { add: null, remove: ['INBOX'] },
  trash: { add: ['TRASH'], remove: ['INBOX'] },
  markRead: { add: null, remove: ['UNREAD'] },
  markUnread: { add: ['UNREAD'], remove: null },
  star: { add: ['STARRED'], remove: null },
  unstar: { add: null, remove: ['STARRED'] },
  spam: { add: ['SPAM'], remove: ['INBOX'] },
  notSpam: { add: ['INBOX'], remove: ['SPAM'] },
} as const satisfies Record<string, LabelChange>;

const isSystemLabel = (label: GmailLabel): boolean => label.type === 'system';

function toFolder(label: GmailLabel): EmailFolder {
  const system = isSystemLabel(label);
  return {
    id: label.id,
    name: label.name,
    path: label.name,
    type: system ? 'system' : 'user',
    specialUse: system ? (SYSTEM_LABEL_SPECIAL_USE[label.id] ?? null) : null,
    delimiter: '/',
    messageCount: label.messagesTotal ?? 0,
    unreadCount: label.messagesUnread ?? 0,
  };
}

// base64url to the message source's bytes.
function decodeRawSource(raw: string): Uint8Array {
  const standard = raw.replace(/-/g, '+').replace(/_/g, '/');
  const binary = atob(standard + '='.repeat((4 - (standard.length % 4)) % 4));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function alreadyGoneIsDone(deletion: Promise<void>): Promise<void> {
  try {
    await deletion;
  } catch (error) {
    if (error instanceof Error && /^Gmail API error: 404\b/.test(error.message)) return;
    throw error;
  }
}

export class GmailApiProvider implements EmailProvider {
  readonly type = 'gmail_api' as const;

  constructor(
    readonly accountId: string,
    readonly client: GmailClient,
  ) {}

  private async modify(threadId: string, change: LabelChange): Promise<void> {
    await this.client.modifyThread(threadId, change.add, change.remove);
  }

  async listFolders(): Promise<EmailFolder[]> {
    const reply = await this.client.listLabels();
    if (!Array.isArray(reply.labels)) throw new Error('The hosted service answered a label list without labels');
    return reply.labels.map(toFolder);
  }

  async createFolder(name: string, parentPath?: string): Promise<EmailFolder> {
    const label = await this.client.createLabel(parentPath ? `${parentPath}/${name}` : name);
    return { ...toFolder({ ...label, type: 'user' }), messageCount: 0, unreadCount: 0 };
  }

  async deleteFolder(folderId: string): Promise<void> {
    await this.client.deleteLabel(folderId);
  }

  async renameFolder(folderId: string, newName: string): Promise<void> {
    await this.client.updateLabel(folderId, { name: newName });
  }

  async initialSync(): Promise<SyncResult> {
    const profile = await this.client.getProfile();
    return { messages: [], latestSyncToken: profile.historyId };
  }

  async deltaSync(syncToken: string): Promise<SyncResult> {
    const messages: ParsedMessage[] = [];
    let pageToken: string | undefined;
    let latest = syncToken;
    do {
      const page = await this.client.getHistory(syncToken, undefined, pageToken);
      latest = page.historyId;
      for (const record of page.history ?? []) {
        for (const added of record.messagesAdded ?? []) {
          messages.push(parseGmailMessage(await this.client.getMessage(added.message.id, 'full')));
        }
      }
      pageToken = page.nextPageToken;
    } while (pageToken);
    return { messages, latestSyncToken: latest };
  }

  async fetchMessage(messageId: string): Promise<ParsedMessage> {
    return parseGmailMessage(await this.client.getMessage(messageId, 'full'));
  }

  async fetchAttachment(messageId: string, attachmentId: string): Promise<AttachmentData> {
    const reply = await this.client.getAttachment(messageId, attachmentId);
    if (typeof reply.data !== 'string') throw new Error(`The hosted service answered attachment ${attachmentId} without data`);
    return { data: reply.data, size: reply.size };
  }

  async fetchRawMessage(messageId: string): Promise<RawMessage> {
    const message = await this.client.getMessage(messageId, 'raw');
    if (typeof message.raw !== 'string') throw new Error(`The hosted service answered message ${messageId} without its raw source`);
    return { bytes: decodeRawSource(message.raw), labelIds: Array.isArray(message.labelIds) ? [...message.labelIds] : null };
  }

  archive(threadId: string): Promise<void> {
    return this.modify(threadId, THREAD_ACTIONS.archive);
  }

  trash(threadId: string): Promise<void> {
    return this.modify(threadId, THREAD_ACTIONS.trash);
  }

  // The given messages and no others of the thread; no ids means the
  // whole thread. What the service no longer knows (404) is already gone, so
  // a replay of a deletion cut short finishes the rest.
  async permanentDelete(threadId: string, messageIds: readonly string[] = []): Promise<void> {
    if (messageIds.length === 0) {
      await alreadyGoneIsDone(this.client.deleteThread(threadId));
      return;
    }
    for (const id of messageIds) await alreadyGoneIsDone(this.client.deleteMessage(id));
  }

  markRead(threadId: string, _messageIds: readonly string[], read: boolean): Promise<void> {
    return this.modify(threadId, read ? THREAD_ACTIONS.markRead : THREAD_ACTIONS.markUnread);
  }

  star(threadId: string, _messageIds: readonly string[], starred: boolean): Promise<void> {
    return this.modify(threadId, starred ? THREAD_ACTIONS.star : THREAD_ACTIONS.unstar);
  }

  spam(threadId: string, _messageIds: readonly string[], isSpam: boolean): Promise<void> {
    return this.modify(threadId, isSpam ? THREAD_ACTIONS.spam : THREAD_ACTIONS.notSpam);
  }

  // The folder path of a hosted account is a label id; the thread keeps its
  // other labels, the inbox included.
  moveToFolder(threadId: string, _messageIds: readonly string[], folderPath: string): Promise<void> {
    return this.modify(threadId, { add: [folderPath], remove: null });
  }

  addLabel(threadId: string, labelId: string): Promise<void> {
    return this.modify(threadId, { add: [labelId], remove: null });
  }

  removeLabel(threadId: string, labelId: string): Promise<void> {
    return this.modify(threadId, { add: null, remove: [labelId] });
  }

  async sendMessage(rawBase64Url: string, threadId?: string | null): Promise<{ id: string }> {
    const sent = await this.client.sendMessage(rawBase64Url, threadId ?? undefined);
    return { id: sent.id };
  }

  async createDraft(rawBase64Url: string, threadId?: string | null): Promise<{ draftId: string }> {
    const draft = await this.client.createDraft(rawBase64Url, threadId ?? undefined);
    return { draftId: draft.id };
  }

  async updateDraft(draftId: string, rawBase64Url: string, threadId?: string | null): Promise<{ draftId: string }> {
    const draft = await this.client.updateDraft(draftId, rawBase64Url, threadId ?? undefined);
    return { draftId: draft.id };
  }

  deleteDraft(draftId: string): Promise<void> {
    return this.client.deleteDraft(draftId);
  }

  async testConnection(): Promise<ConnectionTestResult> {
    try {
      const profile = await this.client.getProfile();
      return { success: true, message: `Connected as ${profile.emailAddress}` };
    } catch (error) {
      return { success: false, message: error instanceof Error ? error.message : 'Unknown connection error' };
    }
  }

  async getProfile(): Promise<ProviderProfile> {
    const profile = await this.client.getProfile();
    return { email: profile.emailAddress };
  }
}

// The provider registry's builder for accounts that are not IMAP ones; the
// client's registry refuses any that is not a hosted-mail account.
export async function createHostedProvider(account: { id: string }): Promise<EmailProvider> {
  return new GmailApiProvider(account.id, await getGmailClient(account.id));
}
