// The mail provider of an IMAP account, over the native IMAP and SMTP
// commands. Message ids name the folder (as the server spells it) and the
// UID: "imap-{account}-{folder}-{uid}". Operations on several folders handle
// them one after another; the first failing command rejects the operation.
import { getAccount, type AccountRow } from '../../store/accounts';
import { getMessageIdHeader } from '../../store/messages';
import type {
  AttachmentData,
  ConnectionTestResult,
  EmailFolder,
  EmailProvider,
  ParsedMessage,
  ProgressCallback,
  ProviderProfile,
  RawMessage,
  SyncResult,
} from '../providerTypes';
import { imapSyncEngines } from '../syncEngines';
import {
  buildImapConfig,
  buildSmtpConfig,
  imapAppendMessage,
  imapDeleteMessages,
  imapFetchAttachment,
  imapFetchMessageBody,
  imapFetchRawMessage,
  imapListFolders,
  imapMoveMessages,
  imapSetFlags,
  imapTestConnection,
  normalizeAuthMethod,
  smtpSendEmail,
  smtpTestConnection,
  type ImapConfig,
  type ImapMessage,
  type SmtpConfig,
} from './imapCommands';
import { getImapCredential } from './imapCredential';
import { imapRecordToParsed } from './imapParsed';
import { filterHiddenFolders, getRoleFolderPath, mapFolderToLabel } from './imapFolderMapping';
import { newLocalId, saveSentMessageLocally, SENT_ID_PREFIX } from './sentCopy';

export const DRAFT_ID_PREFIX = 'imap-draft-';
export const DEFAULT_DELTA_DAYS = 365;

export const ROLE_FOLDERS = {
  archive: ['\\Archive', 'Archive'],
  trash: ['\\Trash', 'Trash'],
  spam: ['\\Junk', 'Junk'],
  sent: ['\\Sent', 'Sent'],
  drafts: ['\\Drafts', 'Drafts'],
} as const satisfies Record<string, readonly [specialUse: string, fallback: string]>;

export type RoleFolder = keyof typeof ROLE_FOLDERS;

export interface ParsedImapId {
  folder: string;
  uid: number;
}

// Splits at the last hyphen, so folder names may hold hyphens; the UID part
// counts by its leading digits. Ids of local copies and generated draft ids
// are not of this form for any account.
export function parseImapMessageId(id: string, prefix: string): ParsedImapId | null {
  if (!id.startsWith(prefix) || id.startsWith(SENT_ID_PREFIX) || id.startsWith(DRAFT_ID_PREFIX)) return null;
  const rest = id.slice(prefix.length);
  const cut = rest.lastIndexOf('-');
  if (cut < 0) return null;
  const folder = rest.slice(0, cut);
  const digits = /^\d+/.exec(rest.slice(cut + 1));
  if (folder === '' || !digits) return null;
  const uid = Number(digits[0]);
  if (!Number.isSafeInteger(uid) || uid <= 0 || uid > 0xffff_ffff) return null;
  return { folder, uid };
}

export function imapMessageId(accountId: string, folder: string, uid: number): string {
  return `imap-${accountId}-${folder}-${uid}`;
}

export interface FolderGroup {
  folder: string;
  uids: number[];
}

export function groupByFolder(ids: readonly string[], prefix: string): FolderGroup[] {
  const groups = new Map<string, number[]>();
  for (const id of ids) {
    const parsed = parseImapMessageId(id, prefix);
    if (!parsed) {
      console.warn(`Skipping invalid IMAP message ID: ${id}`);
      continue;
    }
    const uids = groups.get(parsed.folder) ?? [];
    uids.push(parsed.uid);
    groups.set(parsed.folder, uids);
  }
  return [...groups].map(([folder, uids]) => ({ folder, uids }));
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

const raiseSyncDone = () => {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('tamsel-sync-done'));
};

export class ImapProvider implements EmailProvider {
  readonly type = 'imap' as const;
  private imapConfig: ImapConfig | null = null;
  private smtpConfig: SmtpConfig | null = null;

  constructor(readonly accountId: string) {}

  private get prefix(): string {
    return `imap-${this.accountId}-`;
  }

  async getAccount(): Promise<AccountRow> {
    const account = await getAccount(this.accountId);
    if (!account) throw new Error(`Account ${this.accountId} not found`);
    return account;
  }

  // An OAuth account's record is built for every call, so a token close to
  // running out is renewed first; a password account's is kept.
  async getImapConfig(): Promise<ImapConfig> {
    if (this.imapConfig) return this.imapConfig;
    const account = await this.getAccount();
    if (normalizeAuthMethod(account.auth_method) === 'oauth2') {
      return buildImapConfig(account, await getImapCredential(account));
    }
    this.imapConfig = buildImapConfig(account);
    return this.imapConfig;
  }

  async getSmtpConfig(): Promise<SmtpConfig> {
    if (this.smtpConfig) return this.smtpConfig;
    const account = await this.getAccount();
    if (normalizeAuthMethod(account.auth_method) === 'oauth2') {
      return buildSmtpConfig(account, await getImapCredential(account));
    }
    this.smtpConfig = buildSmtpConfig(account);
    return this.smtpConfig;
  }

  clearConfigCache(): void {
    this.imapConfig = null;
    this.smtpConfig = null;
  }

  async roleFolder(role: RoleFolder): Promise<string> {
    const [specialUse, fallback] = ROLE_FOLDERS[role];
    return (await getRoleFolderPath(this.accountId, specialUse)) ?? fallback;
  }

  private parse(id: string): ParsedImapId {
    const parsed = parseImapMessageId(id, this.prefix);
    if (!parsed) throw new Error(`Invalid IMAP message ID format: ${id}`);
    return parsed;
  }

  private async moveAll(ids: readonly string[], target: (folder: string) => boolean, destination: string) {
    const config = await this.getImapConfig();
    for (const group of groupByFolder(ids, this.prefix)) {
      if (target(group.folder)) continue;
      await imapMoveMessages(config, group.folder, group.uids, destination);
    }
  }

  private async moveTo(ids: readonly string[], destination: string) {
    await this.moveAll(ids, (folder) => folder === destination, destination);
  }

  private async flagAll(ids: readonly string[], flag: string, add: boolean) {
    const config = await this.getImapConfig();
    for (const group of groupByFolder(ids, this.prefix)) {
      await imapSetFlags(config, group.folder, group.uids, [flag], add);
    }
  }

  async listFolders(): Promise<EmailFolder[]> {
    const folders = filterHiddenFolders(await imapListFolders(await this.getImapConfig()));
    return folders.map((folder) => {
      const label = mapFolderToLabel(folder);
      return {
        id: label.labelId,
        name: label.labelName,
        path: folder.path,
        type: label.type,
        specialUse: folder.special_use,
        delimiter: folder.delimiter,
        messageCount: folder.exists,
        unreadCount: folder.unseen,
        ...(folder.raw_path && folder.raw_path !== folder.path ? { rawPath: folder.raw_path } : {}),
      };
    });
  }

  async createFolder(): Promise<EmailFolder> {
    throw new Error(
      'Creating folders is not supported for IMAP accounts via the current command set. Please create the folder directly on the mail server.',
    );
  }

  async deleteFolder(): Promise<void> {
    throw new Error(
      'Deleting folders is not supported for IMAP accounts via the current command set. Please delete the folder directly on the mail server.',
    );
  }

  async renameFolder(): Promise<void> {
    throw new Error(
      'Renaming folders is not supported for IMAP accounts via the current command set. Please rename the folder directly on the mail server.',
    );
  }

  async initialSync(daysBack: number, onProgress?: ProgressCallback): Promise<SyncResult> {
    await imapSyncEngines().imapInitialSync(this.accountId, daysBack, (p) => onProgress?.(p.phase, p.current, p.total));
    return { messages: [] };
  }

  async deltaSync(): Promise<SyncResult> {
    const result = await imapSyncEngines().imapDeltaSync(this.accountId, DEFAULT_DELTA_DAYS);
    return { messages: result.messages };
  }

  async fetchMessage(id: string): Promise<ParsedMessage> {
    const { folder, uid } = this.parse(id);
    const config = await this.getImapConfig();
    const m = await imapFetchMessageBody(config, folder, uid);
    return { ...toParsedMessage(m, folder, config.host), id };
  }

  async fetchAttachment(id: string, attachmentId: string): Promise<AttachmentData> {
    const { folder, uid } = this.parse(id);
    const data = await imapFetchAttachment(await this.getImapConfig(), folder, uid, attachmentId);
    return { data, size: data.length };
  }

  // The host hands the source over as UTF-8 text; backups and restores
  // carry IMAP bytes natively and never come through here.
  async fetchRawMessage(id: string): Promise<RawMessage> {
    const { folder, uid } = this.parse(id);
    const text = await imapFetchRawMessage(await this.getImapConfig(), folder, uid);
    return { bytes: new TextEncoder().encode(text), labelIds: null, decodedByHost: true };
  }

  async archive(_threadId: string, ids: readonly string[]): Promise<void> {
    await this.moveTo(ids, await this.roleFolder('archive'));
  }

  async trash(_threadId: string, ids: readonly string[]): Promise<void> {
    await this.moveTo(ids, await this.roleFolder('trash'));
  }

  async permanentDelete(_threadId: string, ids: readonly string[]): Promise<void> {
    const config = await this.getImapConfig();
    for (const group of groupByFolder(ids, this.prefix)) {
      await imapDeleteMessages(config, group.folder, group.uids);
    }
  }

  async markRead(_threadId: string, ids: readonly string[], read: boolean): Promise<void> {
    await this.flagAll(ids, 'Seen', read);
  }

  async star(_threadId: string, ids: readonly string[], starred: boolean): Promise<void> {
    await this.flagAll(ids, 'Flagged', starred);
  }

  async spam(_threadId: string, ids: readonly string[], isSpam: boolean): Promise<void> {
    await this.moveTo(ids, isSpam ? await this.roleFolder('spam') : 'INBOX');
  }

  async moveToFolder(_threadId: string, ids: readonly string[], folderPath: string): Promise<void> {
    await this.moveTo(ids, folderPath);
  }

  async addLabel(): Promise<void> {
    console.warn('IMAP does not natively support labels. Use moveToFolder() to move messages between folders instead.');
  }

  async removeLabel(): Promise<void> {
    console.warn('IMAP does not natively support labels. Use moveToFolder() to move messages between folders instead.');
  }

  async sendMessage(rawBase64Url: string, threadId?: string | null): Promise<{ id: string }> {
    const answer = await smtpSendEmail(await this.getSmtpConfig(), rawBase64Url);
    if (!answer.success) throw new Error(`SMTP send failed: ${answer.message}`);
    const id = newLocalId(SENT_ID_PREFIX);
    try {
      await saveSentMessageLocally(this.accountId, rawBase64Url, id, threadId);
      raiseSyncDone();
    } catch (error) {
      console.warn('[IMAP] Failed to save sent message to local DB:', error);
    }
    void (async () => {
      try {
        await imapAppendMessage(await this.getImapConfig(), await this.roleFolder('sent'), rawBase64Url, '(\\Seen)');
      } catch (error) {
        console.warn('[IMAP] Background copy to Sent folder on server:', error);
      }
    })();
    return { id };
  }

  // With UIDPLUS the id names the stored copy, so the next update or delete
  // removes it; without, the id is generated and earlier copies stay.
  async createDraft(rawBase64Url: string, _threadId?: string | null): Promise<{ draftId: string }> {
    const folder = await this.roleFolder('drafts');
    const stored = await imapAppendMessage(await this.getImapConfig(), folder, rawBase64Url, '(\\Draft)');
    if (stored && stored.uid > 0) return { draftId: imapMessageId(this.accountId, folder, stored.uid) };
    return { draftId: newLocalId(DRAFT_ID_PREFIX) };
  }

  // The new copy first: a failed append leaves the previous one on the
  // server, and a failed delete only leaves one copy too many.
  async updateDraft(draftId: string, rawBase64Url: string, threadId?: string | null): Promise<{ draftId: string }> {
    const created = await this.createDraft(rawBase64Url, threadId);
    try {
      await this.deleteDraft(draftId);
    } catch (error) {
      console.warn(`[IMAP] Could not delete the previous copy of draft ${draftId}:`, error);
    }
    return created;
  }

  async deleteDraft(draftId: string): Promise<void> {
    const parsed = parseImapMessageId(draftId, this.prefix);
    if (!parsed) {
      console.warn(
        `Draft ${draftId} has a generated ID and cannot be deleted from server. It will be cleaned up on next sync.`,
      );
      return;
    }
    // The id holds no UIDVALIDITY: after the folder was rebuilt the UID may
    // name another message. What goes is a message still flagged as a draft,
    // or the very message stored under this id (other programs save drafts
    // without the flag). Anything else is refused, so the caller keeps its
    // row instead of forgetting a draft the server still holds.
    const config = await this.getImapConfig();
    const onServer = await imapFetchMessageBody(config, parsed.folder, parsed.uid);
    const stored = await getMessageIdHeader(this.accountId, draftId);
    const same = stored !== null && onServer.message_id === stored;
    if (!onServer.is_draft && !same) {
      throw new Error(`${parsed.folder} UID ${parsed.uid} no longer holds this draft; it was left on the server`);
    }
    await imapDeleteMessages(config, parsed.folder, [parsed.uid]);
  }

  async testConnection(): Promise<ConnectionTestResult> {
    let imapAnswer: string;
    try {
      imapAnswer = await imapTestConnection(await this.getImapConfig());
    } catch (error) {
      return { success: false, message: `IMAP connection failed: ${message(error)}` };
    }
    try {
      const smtp = await smtpTestConnection(await this.getSmtpConfig());
      if (!smtp.success) return { success: false, message: `IMAP OK, but SMTP failed: ${smtp.message}` };
    } catch (error) {
      return { success: false, message: `IMAP OK, but SMTP failed: ${message(error)}` };
    }
    return { success: true, message: `Connected: ${imapAnswer}` };
  }

  async getProfile(): Promise<ProviderProfile> {
    const account = await this.getAccount();
    return account.display_name === null ? { email: account.email } : { email: account.email, name: account.display_name };
  }
}

// A fetched message as the provider-neutral record; its labels start with
// the folder's name.
export function toParsedMessage(m: ImapMessage, folder: string, imapHost: string): ParsedMessage {
  const labels = [folder];
  if (!m.is_read) labels.push('UNREAD');
  if (m.is_starred) labels.push('STARRED');
  if (m.is_draft) labels.push('DRAFT');
  return imapRecordToParsed(m, '', m.snippet ?? '', labels, imapHost);
}
