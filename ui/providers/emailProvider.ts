// One mail-provider object per account: every mail action, attachment fetch
// and raw-message fetch goes through it. IMAP accounts get an ImapProvider;
// the hosted-mail provider is built by its own module, which installs its
// factory here (this module imports none of it, so loading the registry
// never loads the hosted client). The IMAP provider imports only this
// module's types.
import { getAccount, type AccountRow } from '../store/accounts';
import { ImapProvider } from './imap/imapProvider';
import type { ParsedMessage } from './mailTypes';
import type { ImapSyncProgress } from './syncEngines';

export type { ParsedAttachment, ParsedMessage } from './mailTypes';

export interface EmailFolder {
  id: string;
  name: string;
  path: string;
  type: 'system' | 'user';
  specialUse: string | null;
  delimiter: string;
  messageCount: number;
  unreadCount: number;
  // The server's own name when it differs from `path` (IMAP's modified UTF-7),
  // as stored with each synced message.
  rawPath?: string;
}

export interface SyncResult {
  messages: readonly unknown[];
  latestSyncToken?: string;
}

export interface AttachmentData {
  data: string;
  size: number;
}

export interface ConnectionTestResult {
  success: boolean;
  message: string;
}

export interface ProviderProfile {
  email: string;
  name?: string;
}

// A message as the server holds it, byte for byte. A hosted service also
// names the labels the message carries (null where folders hold mail).
export interface RawMessage {
  bytes: Uint8Array;
  labelIds: string[] | null;
  // Set when the bytes are UTF-8 the host decoded the source into (invalid
  // sequences replaced), not the server's own: a reader shows them as UTF-8.
  decodedByHost?: boolean;
}

export type ProgressCallback = (phase: ImapSyncProgress['phase'], current: number, total: number) => void;

export interface EmailProvider {
  readonly accountId: string;
  readonly type: 'imap' | 'gmail_api';
  listFolders(): Promise<EmailFolder[]>;
  createFolder(name: string, parentPath?: string): Promise<EmailFolder>;
  deleteFolder(folderId: string): Promise<void>;
  renameFolder(folderId: string, newName: string): Promise<void>;
  initialSync(daysBack: number, onProgress?: ProgressCallback): Promise<SyncResult>;
  deltaSync(syncToken: string): Promise<SyncResult>;
  fetchMessage(messageId: string): Promise<ParsedMessage>;
  fetchAttachment(messageId: string, attachmentId: string): Promise<AttachmentData>;
  fetchRawMessage(messageId: string): Promise<RawMessage>;
  archive(threadId: string, messageIds: readonly string[]): Promise<void>;
  trash(threadId: string, messageIds: readonly string[]): Promise<void>;
  permanentDelete(threadId: string, messageIds: readonly string[]): Promise<void>;
  markRead(threadId: string, messageIds: readonly string[], read: boolean): Promise<void>;
  star(threadId: string, messageIds: readonly string[], starred: boolean): Promise<void>;
  spam(threadId: string, messageIds: readonly string[], isSpam: boolean): Promise<void>;
  moveToFolder(threadId: string, messageIds: readonly string[], folderPath: string): Promise<void>;
  addLabel(threadId: string, labelId: string): Promise<void>;
  removeLabel(threadId: string, labelId: string): Promise<void>;
  sendMessage(rawBase64Url: string, threadId?: string | null): Promise<{ id: string }>;
  createDraft(rawBase64Url: string, threadId?: string | null): Promise<{ draftId: string }>;
  updateDraft(draftId: string, rawBase64Url: string, threadId?: string | null): Promise<{ draftId: string }>;
  deleteDraft(draftId: string): Promise<void>;
  testConnection(): Promise<ConnectionTestResult>;
  getProfile(): Promise<ProviderProfile>;
}

// An IMAP provider as the registry needs to know it: its cached records can
// be dropped.
interface ConfigCaching {
  clearConfigCache(): void;
}

type Factory = (account: AccountRow) => EmailProvider | Promise<EmailProvider>;

const unavailable = (what: string): Factory => (account) => {
  throw new Error(`${what} are not available yet for account ${account.id}`);
};

// The hosted-mail provider's module installs its own; tests may replace either.
const factories: { imap: Factory; hosted: Factory } = {
  imap: (account) => new ImapProvider(account.id),
  hosted: unavailable('Hosted-mail providers'),
};

export function setProviderFactory(kind: 'imap' | 'hosted', factory: Factory): void {
  factories[kind] = factory;
}

const providers = new Map<string, EmailProvider>();
// Two callers asking for a new account's provider at once share one build.
const building = new Map<string, Promise<EmailProvider>>();

export async function getEmailProvider(accountId: string): Promise<EmailProvider> {
  const cached = providers.get(accountId);
  if (cached) return cached;
  const pending = building.get(accountId);
  if (pending) return pending;
  const build = (async () => {
    const account = await getAccount(accountId);
    if (!account) throw new Error(`Account ${accountId} not found`);
    const provider = await (account.provider === 'imap' ? factories.imap : factories.hosted)(account);
    providers.set(accountId, provider);
    return provider;
  })();
  building.set(accountId, build);
  try {
    return await build;
  } finally {
    building.delete(accountId);
  }
}

export function removeProvider(accountId: string): void {
  providers.delete(accountId);
}

export function invalidateProviderConfig(accountId: string): void {
  const provider = providers.get(accountId) as (EmailProvider & Partial<ConfigCaching>) | undefined;
  if (provider?.type === 'imap') provider.clearConfigCache?.();
}

export function clearAllProviders(): void {
  providers.clear();
}
