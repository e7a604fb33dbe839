// Typed bindings of the native command table: page code calls these instead of
// building command names and argument objects by hand. Argument keys are
// camelCase; keys inside records are snake_case, as the native side writes them.
import { invoke } from "./invoke";

export interface ImapConfig {
  host: string;
  port: number;
  security: "tls" | "starttls" | "none";
  username: string;
  /** The password, or the OAuth access token when auth_method is "oauth2". */
  password: string;
  auth_method: "oauth2" | "password";
  accept_invalid_certs?: boolean;
}

export interface ImapFolder {
  path: string;
  raw_path: string;
  name: string;
  delimiter: string;
  special_use: string | null;
  exists: number;
  unseen: number;
}

export interface ImapFolderStatus {
  uidvalidity: number;
  uidnext: number;
  exists: number;
  unseen: number;
  highest_modseq: number | null;
}

export interface ImapAttachment {
  part_id: string;
  filename: string;
  mime_type: string;
  size: number;
  content_id: string | null;
  is_inline: boolean;
}

export interface ImapMessage {
  uid: number;
  folder: string;
  message_id: string | null;
  in_reply_to: string | null;
  references: string | null;
  from_address: string | null;
  from_name: string | null;
  to_addresses: string | null;
  cc_addresses: string | null;
  bcc_addresses: string | null;
  reply_to: string | null;
  subject: string | null;
  /** Unix seconds. */
  date: number;
  is_read: boolean;
  is_starred: boolean;
  is_draft: boolean;
  body_html: string | null;
  body_text: string | null;
  /** Fetched with holdBodies: the token the non-empty body is held under (the body itself is then null). */
  body_html_held?: string;
  body_text_held?: string;
  snippet: string | null;
  raw_size: number;
  list_unsubscribe: string | null;
  list_unsubscribe_post: string | null;
  auth_results: string | null;
  attachments: ImapAttachment[];
}

export interface ImapFetchResult {
  messages: ImapMessage[];
  folder_status: ImapFolderStatus;
}

export interface ImapFolderSearchResult {
  uids: number[];
  folder_status: ImapFolderStatus;
}

export interface ImapFolderSyncResult {
  uids: number[];
  messages: ImapMessage[];
  folder_status: ImapFolderStatus;
}

export interface DeltaCheckRequest {
  folder: string;
  last_uid: number;
  /** 0: the page holds none, no comparison is made. */
  uidvalidity: number;
  /** The lowest UID the page holds of the folder; 0 or absent: none, the held UIDs are not checked. */
  stored_low?: number;
  /** HIGHESTMODSEQ of the folder's last check; 0 or absent: every held UID is asked for. */
  modseq?: number;
}

/** First and last UID of a run of consecutive UIDs, both included. */
export type UidRun = [number, number];

/**
 * What became of the held UIDs (stored_low..last_uid). With since_modseq only
 * the UIDs whose flags changed are in `uids` and `vanished` names the expunged
 * ones; otherwise `uids` is every UID of the window still on the server.
 */
export interface DeltaChanges {
  since_modseq: boolean;
  uids: UidRun[];
  seen: UidRun[];
  flagged: UidRun[];
  // Drafts are stored read, whatever their \Seen says.
  draft: UidRun[];
  vanished: UidRun[];
}

export interface DeltaCheckResult {
  folder: string;
  uidvalidity: number;
  new_uids: number[];
  uidvalidity_changed: boolean;
  /** From SELECT; 0 when the server names none. */
  highest_modseq?: number;
  /** Absent or null: the held UIDs were not checked. */
  changes?: DeltaChanges | null;
}

export interface SmtpConfig {
  host: string;
  port: number;
  security: "tls" | "starttls" | "none";
  username: string;
  password: string;
  auth_method: "oauth2" | "password";
  accept_invalid_certs?: boolean;
}

export interface SmtpSendResult {
  success: boolean;
  message: string;
}

export interface TokenExchangeResult {
  access_token: string;
  refresh_token: string | null;
  expires_in: number;
  token_type: string;
  scope: string | null;
  id_token: string | null;
}

export interface OAuthResult {
  code: string;
  state: string;
}

// ---- window chores ----------------------------------------------------------

export const openDevtools = () => invoke<null>("open_devtools");
export const closeSplashscreen = () => invoke<null>("close_splashscreen");
export const setTrayTooltip = (tooltip: string) => invoke<null>("set_tray_tooltip", { tooltip });

// ---- SMTP -------------------------------------------------------------------

export const smtpTestConnection = (config: SmtpConfig) => invoke<SmtpSendResult>("smtp_test_connection", { config });
/** `rawEmail`: the whole message as base64url without padding. */
export const smtpSendEmail = (config: SmtpConfig, rawEmail: string) =>
  invoke<SmtpSendResult>("smtp_send_email", { config, rawEmail });

// ---- IMAP -------------------------------------------------------------------

export const imapTestConnection = (config: ImapConfig) => invoke<string>("imap_test_connection", { config });
export const imapListFolders = (config: ImapConfig) => invoke<ImapFolder[]>("imap_list_folders", { config });
export const imapGetFolderStatus = (config: ImapConfig, folder: string) =>
  invoke<ImapFolderStatus>("imap_get_folder_status", { config, folder });
export const imapSearchFolder = (config: ImapConfig, folder: string, sinceDate?: string | null) =>
  invoke<ImapFolderSearchResult>("imap_search_folder", { config, folder, sinceDate: sinceDate ?? null });
export const imapSearchAllUids = (config: ImapConfig, folder: string) =>
  invoke<number[]>("imap_search_all_uids", { config, folder });
export const imapFetchNewUids = (config: ImapConfig, folder: string, sinceUid: number) =>
  invoke<number[]>("imap_fetch_new_uids", { config, folder, sinceUid });
export const imapDeltaCheck = (config: ImapConfig, folders: DeltaCheckRequest[]) =>
  invoke<DeltaCheckResult[]>("imap_delta_check", { config, folders });
export const imapSyncFolder = (config: ImapConfig, folder: string, batchSize: number, sinceDate?: string | null) =>
  invoke<ImapFolderSyncResult>("imap_sync_folder", { config, folder, batchSize, sinceDate: sinceDate ?? null });
/** holdBodies: the bodies stay native, held for this page's insert (see ImapMessage). */
export const imapFetchMessages = (config: ImapConfig, folder: string, uids: number[], holdBodies = false) =>
  invoke<ImapFetchResult>("imap_fetch_messages", { config, folder, uids, holdBodies });
export const imapFetchMessageBody = (config: ImapConfig, folder: string, uid: number) =>
  invoke<ImapMessage>("imap_fetch_message_body", { config, folder, uid });
export const imapFetchRawMessage = (config: ImapConfig, folder: string, uid: number) =>
  invoke<string>("imap_fetch_raw_message", { config, folder, uid });
/** The part's content as standard base64 with padding. */
export const imapFetchAttachment = (config: ImapConfig, folder: string, uid: number, partId: string) =>
  invoke<string>("imap_fetch_attachment", { config, folder, uid, partId });
export const imapSetFlags = (config: ImapConfig, folder: string, uids: number[], flags: string[], add: boolean) =>
  invoke<null>("imap_set_flags", { config, folder, uids, flags, add });
export const imapMoveMessages = (config: ImapConfig, folder: string, uids: number[], destination: string) =>
  invoke<null>("imap_move_messages", { config, folder, uids, destination });
export const imapDeleteMessages = (config: ImapConfig, folder: string, uids: number[]) =>
  invoke<null>("imap_delete_messages", { config, folder, uids });
/** Where a server with UIDPLUS stored an appended message. */
export interface AppendUid {
  uid: number;
  uidvalidity: number;
}

/**
 * `flags`: a parenthesised flag list such as "(\\Seen)"; `rawMessage`: base64url without padding.
 * Answers where the server stored the message, or null when it does not say (no UIDPLUS).
 */
export const imapAppendMessage = (config: ImapConfig, folder: string, rawMessage: string, flags?: string | null) =>
  invoke<AppendUid | null>("imap_append_message", { config, folder, flags: flags ?? null, rawMessage });
export const imapRawFetchDiagnostic = (config: ImapConfig, folder: string, uidRange: string) =>
  invoke<string>("imap_raw_fetch_diagnostic", { config, folder, uidRange });

// ---- OAuth ------------------------------------------------------------------

export interface TokenExchangeRequest {
  tokenUrl: string;
  code: string;
  clientId: string;
  redirectUri: string;
  codeVerifier?: string;
  clientSecret?: string;
  scope?: string;
}

export interface TokenRefreshRequest {
  tokenUrl: string;
  refreshToken: string;
  clientId: string;
  // null and absent both leave the field out of the form.
  clientSecret?: string | null;
  scope?: string | null;
}

export const oauthExchangeToken = (request: TokenExchangeRequest) =>
  invoke<TokenExchangeResult>("oauth_exchange_token", { ...request });
export const oauthRefreshToken = (request: TokenRefreshRequest) =>
  invoke<TokenExchangeResult>("oauth_refresh_token", { ...request });
export const startOauthServer = (port: number, state: string) =>
  invoke<OAuthResult>("start_oauth_server", { port, state });
