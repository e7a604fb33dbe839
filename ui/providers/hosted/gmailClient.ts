// The REST client of one hosted-mail account, over the page's fetch. It keeps
// the access token fresh (one renewal at a time, shared by every request of
// the client), repeats a request the service asked to slow down, and has one
// method per endpoint the program uses.
//
// The token goes only where it belongs: requests that carry it must be HTTPS
// to the hosted mail and calendar API hosts, or to the API base the client
// was built with, which may be a loopback address only for the test fakes.
// Any other address is refused before anything is sent.
import {
  getAccount,
  getAllAccounts,
  requireReadableSecret,
  updateAccountAllTokens,
  updateAccountTokens,
  type AccountRow,
} from '../../store/accounts';
import { getSecureSetting, getSetting } from '../../store/settings';
import { nowMs, nowSeconds, waitMs } from '../clock';
import { removeProvider } from '../emailProvider';
import { errorText } from '../errorClasses';
import { GOOGLE_TOKEN_ENDPOINT, refreshGmailToken, type FetchFunction } from './gmailToken';

export const GMAIL_API_BASE = 'https://gmail.googleapis.com/gmail/v1';
export const GOOGLE_CALENDAR_BASE = 'https://www.googleapis.com/calendar/v3';
// The hosts whose requests may carry the account's token: the mail API and
// the calendar API.
export const TOKEN_HOSTS = ['https://gmail.googleapis.com', 'https://www.googleapis.com'] as const;

export const MAX_ATTEMPTS = 3;
export const BACKOFF_BASE_MS = 1000;
export const RENEW_MARGIN_S = 300;
// A Retry-After given as a date is honoured up to this long.
export const MAX_RETRY_DATE_WAIT_MS = 60_000;

export interface TokenInfo {
  accessToken: string;
  refreshToken: string;
  // Unix seconds; 0 when the account has no stored expiry.
  expiresAt: number;
}

export interface RequestOptions {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
}

export interface LabelColor {
  textColor: string;
  backgroundColor: string;
}

export interface GmailLabel {
  id: string;
  name: string;
  type: string;
  color?: LabelColor | null;
  messagesTotal?: number;
  messagesUnread?: number;
  [key: string]: unknown;
}

export interface GmailHeader {
  name: string;
  value: string;
}

export interface GmailPart {
  partId?: string;
  mimeType: string;
  filename?: string;
  headers?: GmailHeader[];
  body?: { data?: string; attachmentId?: string; size?: number };
  parts?: GmailPart[];
}

export interface GmailMessage {
  id: string;
  threadId: string;
  labelIds?: string[];
  snippet?: string;
  historyId?: string;
  internalDate?: string;
  sizeEstimate?: number;
  payload?: GmailPart;
  raw?: string;
}

export interface GmailThread {
  id: string;
  historyId: string;
  messages?: GmailMessage[];
}

export interface GmailProfile {
  emailAddress: string;
  historyId: string;
  messagesTotal?: number;
  threadsTotal?: number;
}

export interface ThreadListPage {
  threads?: { id: string; snippet?: string; historyId?: string }[];
  nextPageToken?: string;
  resultSizeEstimate?: number;
}

export interface ListThreadsOptions {
  labelIds?: string[];
  maxResults?: number;
  pageToken?: string;
  q?: string;
}

export interface HistoryMessageRef {
  message: { id: string; threadId: string; labelIds?: string[] };
  labelIds?: string[];
}

export interface HistoryRecord {
  id: string;
  messages?: { id: string; threadId: string }[];
  messagesAdded?: HistoryMessageRef[];
  messagesDeleted?: HistoryMessageRef[];
  labelsAdded?: HistoryMessageRef[];
  labelsRemoved?: HistoryMessageRef[];
}

export interface HistoryPage {
  history?: HistoryRecord[];
  historyId: string;
  nextPageToken?: string;
}

export interface GmailDraft {
  id: string;
  message?: GmailMessage;
}

export const DEFAULT_HISTORY_TYPES = ['messageAdded', 'messageDeleted', 'labelAdded', 'labelRemoved'] as const;

export interface GmailClientOptions {
  // Ends in "/gmail/v1"; the client appends "/users/me".
  apiBase?: string;
  tokenEndpoint?: string;
  fetch?: FetchFunction;
  // Writes a renewed token to the account; a rotated refresh token comes
  // with it, else null.
  storeTokens?: (accountId: string, tokens: TokenInfo, rotatedRefreshToken: string | null) => Promise<void>;
}

const isLoopbackHttp = (url: URL): boolean =>
  url.protocol === 'http:' && ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname);

// The base address of the API, or of the token endpoint, the client may be
// built with: HTTPS on one of the service's hosts, or a loopback fake.
function checkedAddress(text: string, allowedHttpsHosts: readonly string[], what: string): URL {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`Invalid ${what}: ${text}`);
  }
  const official = url.protocol === 'https:' && allowedHttpsHosts.includes(url.origin);
  if (!official && !isLoopbackHttp(url)) throw new Error(`Invalid ${what}: ${text}`);
  return url;
}

// Milliseconds to wait after a 429: a whole number of seconds as given; an
// HTTP date until then, bounded; otherwise the back-off of that attempt.
export function retryDelayMs(retryAfter: string | null, attemptIndex: number, now: number): number {
  const backoff = BACKOFF_BASE_MS * 2 ** attemptIndex;
  if (retryAfter === null) return backoff;
  const text = retryAfter.trim();
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  // An HTTP date names its day and month; the engine's date reader alone
  // would take "1.5" for a date too.
  const at = /[A-Za-z]{3}/.test(text) ? Date.parse(text) : Number.NaN;
  if (Number.isNaN(at)) return backoff;
  return Math.min(Math.max(at - now, 0), MAX_RETRY_DATE_WAIT_MS);
}

const encode = (id: string): string => encodeURIComponent(id);

// A request that got no answer. The engines' own texts for it differ ("Load
// failed", "fetch failed") and name no network failure, so the executor
// would take a lost connection for a permanent refusal and drop the action;
// this text says what happened and keeps the engine's words after it.
function networkFailure(error: unknown): unknown {
  if (error instanceof Error && error.name === 'AbortError') return error;
  return new Error(`Network error: ${errorText(error)}`, { cause: error });
}

export class GmailClient {
  readonly accountId: string;
  readonly clientId: string;
  readonly clientSecret: string | null;
  tokenInfo: TokenInfo;
  private refreshPromise: Promise<void> | null = null;
  private readonly apiRoot: string;
  // The calendar API beside the mail API: the service's own, or the same
  // loopback fake when the client was built for one.
  readonly calendarBase: string;
  private readonly tokenEndpoint: string;
  private readonly tokenOrigins: Set<string>;
  private readonly fetchFn: FetchFunction;
  private readonly storeTokens: NonNullable<GmailClientOptions['storeTokens']>;

  constructor(
    accountId: string,
    clientId: string,
    tokenInfo: TokenInfo,
    clientSecret?: string | null,
    options: GmailClientOptions = {},
  ) {
    this.accountId = accountId;
    this.clientId = clientId;
    this.clientSecret = clientSecret ?? null;
    this.tokenInfo = { ...tokenInfo };
    const base = checkedAddress(options.apiBase ?? GMAIL_API_BASE, TOKEN_HOSTS, 'hosted-mail API address');
    this.apiRoot = `${base.href.replace(/\/+$/, '')}/users/me`;
    this.calendarBase = options.apiBase === undefined ? GOOGLE_CALENDAR_BASE : `${base.origin}/calendar/v3`;
    this.tokenEndpoint = checkedAddress(
      options.tokenEndpoint ?? GOOGLE_TOKEN_ENDPOINT,
      [new URL(GOOGLE_TOKEN_ENDPOINT).origin],
      'token endpoint',
    ).href;
    this.tokenOrigins = new Set<string>([...TOKEN_HOSTS, base.origin]);
    const send = options.fetch ?? ((url, init) => fetch(url, init));
    this.fetchFn = async (url, init) => {
      try {
        return await send(url, init);
      } catch (error) {
        throw networkFailure(error);
      }
    };
    this.storeTokens = options.storeTokens ?? (async () => {});
  }

  // The current access token, renewed first when less than 300 s are left.
  async getValidToken(): Promise<string> {
    if (this.tokenInfo.expiresAt - nowSeconds() < RENEW_MARGIN_S && !this.refreshPromise) this.startRenewal();
    if (this.refreshPromise) await this.refreshPromise;
    return this.tokenInfo.accessToken;
  }

  // Renews the access token now (joining a renewal in progress).
  refreshToken(): Promise<void> {
    return this.refreshPromise ?? this.startRenewal();
  }

  private startRenewal(): Promise<void> {
    const renewal = this.renew();
    this.refreshPromise = renewal;
    const clear = () => {
      if (this.refreshPromise === renewal) this.refreshPromise = null;
    };
    renewal.then(clear, clear);
    return renewal;
  }

  private async renew(): Promise<void> {
    const reply = await refreshGmailToken(
      this.tokenInfo.refreshToken,
      this.clientId,
      this.clientSecret,
      this.tokenEndpoint,
      this.fetchFn,
    );
    if (typeof reply.access_token !== 'string' || reply.access_token === '') {
      throw new Error('Token refresh failed: the reply holds no access token');
    }
    const lifetime = typeof reply.expires_in === 'number' && Number.isFinite(reply.expires_in) ? reply.expires_in : 0;
    // A service that rotates refresh tokens invalidates the old one: keeping
    // it would lose the sign-in at the next renewal.
    const rotated =
      typeof reply.refresh_token === 'string' && reply.refresh_token !== '' && reply.refresh_token !== this.tokenInfo.refreshToken
        ? reply.refresh_token
        : null;
    this.tokenInfo = {
      accessToken: reply.access_token,
      refreshToken: rotated ?? this.tokenInfo.refreshToken,
      expiresAt: nowSeconds() + Math.floor(lifetime),
    };
    try {
      await this.storeTokens(this.accountId, { ...this.tokenInfo }, rotated);
    } catch (error) {
      // The renewed token works for this window; the next window renews
      // again from the stored one.
      console.error(`[GmailClient] Could not store the renewed token of account ${this.accountId}:`, error);
    }
  }

  // The address for a path below "/users/me", or a full address as given.
  urlOf(path: string): string {
    return path.startsWith('http') ? path : `${this.apiRoot}${path}`;
  }

  private authorizedUrl(address: string): string {
    let url: URL;
    try {
      url = new URL(address);
    } catch {
      throw new Error(`Refusing to send the account's token to an invalid address: ${address}`);
    }
    if (!this.tokenOrigins.has(url.origin)) {
      throw new Error(`Refusing to send the account's token to ${url.origin}: only the mail and calendar API hosts over HTTPS receive it`);
    }
    return url.href;
  }

  // One exchange, repeated after a 429 up to three attempts in all; resolves
  // to the last answer. A request that gets no answer fails at once.
  async fetchWithRetry(url: string, init: RequestInit): Promise<Response> {
    for (let attempt = 0; ; attempt++) {
      const response = await this.fetchFn(url, init);
      if (response.status !== 429 || attempt === MAX_ATTEMPTS - 1) return response;
      await response.body?.cancel().catch(() => {});
      await waitMs(retryDelayMs(response.headers.get('Retry-After'), attempt, nowMs()));
    }
  }

  // An authorised JSON request; resolves to the parsed reply, or to
  // undefined for 204.
  async request<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
    const url = this.authorizedUrl(this.urlOf(path));
    const token = await this.getValidToken();
    const init = (bearer: string): RequestInit => ({
      method: options.method ?? 'GET',
      body: options.body,
      headers: { Authorization: `Bearer ${bearer}`, 'Content-Type': 'application/json', ...options.headers },
    });
    let response = await this.fetchWithRetry(url, init(token));
    if (response.status === 401) {
      await response.body?.cancel().catch(() => {});
      // Another request may have renewed the token meanwhile; then its
      // token is the one to repeat with.
      if (this.tokenInfo.accessToken === token) await this.refreshToken();
      response = await this.fetchWithRetry(url, init(this.tokenInfo.accessToken));
    }
    return this.answerOf<T>(response);
  }

  private async answerOf<T>(response: Response): Promise<T> {
    const text = await response.text();
    if (!response.ok) throw new Error(`Gmail API error: ${response.status} ${text}`);
    if (response.status === 204) return undefined as T;
    return JSON.parse(text) as T;
  }

  // DELETE with the token alone: one attempt, no renewal on 401.
  private async directDelete(path: string): Promise<void> {
    const url = this.authorizedUrl(this.urlOf(path));
    const token = await this.getValidToken();
    const response = await this.fetchFn(url, { method: 'DELETE', headers: { Authorization: `Bearer ${token}` } });
    if (!response.ok) throw new Error(`Gmail API error: ${response.status} ${await response.text()}`);
    await response.body?.cancel().catch(() => {});
  }

  private post<T>(path: string, body: unknown, method = 'POST'): Promise<T> {
    return this.request<T>(path, { method, body: JSON.stringify(body) });
  }

  getProfile(): Promise<GmailProfile> {
    return this.request('/profile');
  }

  listLabels(): Promise<{ labels?: GmailLabel[] }> {
    return this.request('/labels');
  }

  listThreads(options: ListThreadsOptions = {}): Promise<ThreadListPage> {
    const query = new URLSearchParams();
    if (options.labelIds && options.labelIds.length > 0) query.set('labelIds', options.labelIds.join(','));
    if (options.maxResults !== undefined) query.set('maxResults', String(options.maxResults));
    if (options.pageToken) query.set('pageToken', options.pageToken);
    if (options.q) query.set('q', options.q);
    const text = query.toString();
    return this.request(text ? `/threads?${text}` : '/threads');
  }

  getThread(id: string, format = 'full'): Promise<GmailThread> {
    return this.request(`/threads/${encode(id)}?format=${encode(format)}`);
  }

  getMessage(id: string, format = 'full'): Promise<GmailMessage> {
    return this.request(`/messages/${encode(id)}?format=${encode(format)}`);
  }

  // An empty list changes nothing and is left out like a missing one.
  modifyThread(id: string, addLabelIds?: readonly string[] | null, removeLabelIds?: readonly string[] | null): Promise<unknown> {
    const body: { addLabelIds?: string[]; removeLabelIds?: string[] } = {};
    if (addLabelIds && addLabelIds.length > 0) body.addLabelIds = [...addLabelIds];
    if (removeLabelIds && removeLabelIds.length > 0) body.removeLabelIds = [...removeLabelIds];
    return this.post(`/threads/${encode(id)}/modify`, body);
  }

  getHistory(
    startHistoryId: string,
    historyTypes: readonly string[] = DEFAULT_HISTORY_TYPES,
    pageToken?: string,
  ): Promise<HistoryPage> {
    const query = new URLSearchParams();
    query.set('startHistoryId', startHistoryId);
    for (const type of historyTypes) query.append('historyTypes', type);
    if (pageToken) query.set('pageToken', pageToken);
    return this.request(`/history?${query.toString()}`);
  }

  createLabel(name: string, color?: LabelColor): Promise<GmailLabel> {
    const body: Record<string, unknown> = { name, labelListVisibility: 'labelShow', messageListVisibility: 'show' };
    if (color) body.color = color;
    return this.post('/labels', body);
  }

  updateLabel(id: string, changes: { name?: string; color?: LabelColor | null }): Promise<GmailLabel> {
    const body: Record<string, unknown> = {};
    if (changes.name !== undefined) body.name = changes.name;
    if (changes.color !== undefined) body.color = changes.color;
    return this.post(`/labels/${encode(id)}`, body, 'PATCH');
  }

  deleteLabel(id: string): Promise<void> {
    return this.directDelete(`/labels/${encode(id)}`);
  }

  deleteThread(id: string): Promise<void> {
    return this.directDelete(`/threads/${encode(id)}`);
  }

  deleteMessage(id: string): Promise<void> {
    return this.directDelete(`/messages/${encode(id)}`);
  }

  sendMessage(raw: string, threadId?: string | null): Promise<GmailMessage> {
    return this.post('/messages/send', threadId ? { raw, threadId } : { raw });
  }

  getAttachment(messageId: string, attachmentId: string): Promise<{ data: string; size: number }> {
    return this.request(`/messages/${encode(messageId)}/attachments/${encode(attachmentId)}`);
  }

  insertMessage(raw: string, labelIds: readonly string[] = []): Promise<GmailMessage> {
    return this.post('/messages', labelIds.length > 0 ? { raw, labelIds: [...labelIds] } : { raw });
  }

  createDraft(raw: string, threadId?: string | null): Promise<GmailDraft> {
    return this.post('/drafts', { message: threadId ? { raw, threadId } : { raw } });
  }

  updateDraft(draftId: string, raw: string, threadId?: string | null): Promise<GmailDraft> {
    return this.post(`/drafts/${encode(draftId)}`, { message: threadId ? { raw, threadId } : { raw } }, 'PUT');
  }

  async deleteDraft(draftId: string): Promise<void> {
    await this.request(`/drafts/${encode(draftId)}`, { method: 'DELETE' });
  }

  async listDrafts(): Promise<GmailDraft[]> {
    const reply = await this.request<{ drafts?: GmailDraft[] }>('/drafts?maxResults=500');
    return reply.drafts ?? [];
  }
}

// ---- the registry: one client per hosted-mail account of this window --------

export const HOSTED_PROVIDER = 'gmail_api';
export const CLIENT_ID_MISSING = 'Google Client ID not configured. Go to Settings to set it up.';
// Honoured only in a window driven by the test harness: the addresses of the
// loopback fakes that stand in for the service.
export const TEST_ENDPOINTS_SETTING = 'test_hosted_mail_endpoints';
export const PERMISSIONS_PAGE = 'https://myaccount.google.com/permissions';

export interface SignInResult {
  tokens: { access_token?: string; refresh_token?: string; expires_in?: number; [key: string]: unknown };
  userInfo: { email?: string; [key: string]: unknown };
}

export type GmailSignIn = (clientId: string, clientSecret: string | null) => Promise<SignInResult>;

export interface HostedEndpoints {
  apiBase?: string;
  tokenEndpoint?: string;
}

const clients = new Map<string, GmailClient>();
const building = new Map<string, Promise<GmailClient>>();

export const SIGN_IN_UNAVAILABLE = 'Signing in to the hosted mail service is not available in this build yet';

// The browser sign-in is the accounts screens' own; they install it.
const noSignIn: GmailSignIn = async () => {
  throw new Error(SIGN_IN_UNAVAILABLE);
};
let signIn: GmailSignIn = noSignIn;

export function setGmailSignIn(next: GmailSignIn): void {
  signIn = next;
}

export function normalizeEmail(text: string): string {
  return text.trim().toLowerCase();
}

export async function getClientId(): Promise<string> {
  const id = await getSetting('google_client_id');
  if (!id || id.trim() === '') throw new Error(CLIENT_ID_MISSING);
  return id;
}

export async function getClientSecret(): Promise<string | null> {
  const secret = await getSecureSetting('google_client_secret');
  return secret && secret !== '' ? secret : null;
}

const underAutomation = (): boolean =>
  typeof navigator !== 'undefined' && (navigator as Navigator & { webdriver?: boolean }).webdriver === true;

// The service's own addresses, unless the window is driven by the test
// harness and the test setting names others. A normal run never reads the
// setting, so a stored value cannot redirect it.
export async function hostedEndpoints(automated: boolean = underAutomation()): Promise<HostedEndpoints> {
  if (!automated) return {};
  const text = await getSetting(TEST_ENDPOINTS_SETTING);
  if (!text) return {};
  const value = JSON.parse(text) as HostedEndpoints;
  return {
    ...(typeof value.apiBase === 'string' ? { apiBase: value.apiBase } : {}),
    ...(typeof value.tokenEndpoint === 'string' ? { tokenEndpoint: value.tokenEndpoint } : {}),
  };
}

async function storeRenewedTokens(accountId: string, tokens: TokenInfo, rotated: string | null): Promise<void> {
  if (rotated !== null) await updateAccountAllTokens(accountId, tokens.accessToken, rotated, tokens.expiresAt);
  else await updateAccountTokens(accountId, tokens.accessToken, tokens.expiresAt);
}

async function clientFor(row: AccountRow, clientId: string, secret: string | null): Promise<GmailClient> {
  const accessToken = requireReadableSecret(row, 'access_token');
  const refreshToken = requireReadableSecret(row, 'refresh_token');
  if (!accessToken || !refreshToken) throw new Error(`Account ${row.id} has no tokens`);
  return new GmailClient(
    row.id,
    clientId,
    { accessToken, refreshToken, expiresAt: row.token_expires_at ?? 0 },
    secret,
    { ...(await hostedEndpoints()), storeTokens: storeRenewedTokens },
  );
}

// The account's client; another kind of account fails before any request,
// so its tokens never reach the hosted service.
export async function getGmailClient(accountId: string): Promise<GmailClient> {
  const cached = clients.get(accountId);
  if (cached) return cached;
  const pending = building.get(accountId);
  if (pending) return pending;
  const build = (async () => {
    const clientId = await getClientId();
    const secret = await getClientSecret();
    const row = await getAccount(accountId);
    if (!row) throw new Error(`Account ${accountId} not found`);
    if (row.provider !== HOSTED_PROVIDER) throw new Error(`Account ${accountId} is not a hosted-mail account`);
    const client = await clientFor(row, clientId, secret);
    clients.set(accountId, client);
    return client;
  })();
  building.set(accountId, build);
  try {
    return await build;
  } finally {
    building.delete(accountId);
  }
}

// Builds the clients of every active hosted-mail account that has both
// tokens; without a client id it builds nothing and says nothing.
export async function initializeClients(): Promise<void> {
  const rows = await getAllAccounts();
  const clientId = await getSetting('google_client_id');
  if (!clientId || clientId.trim() === '') return;
  const secret = await getClientSecret();
  for (const row of rows) {
    if (row.is_active !== 1 || row.provider !== HOSTED_PROVIDER || !row.access_token || !row.refresh_token) continue;
    try {
      clients.set(row.id, await clientFor(row, clientId, secret));
    } catch (error) {
      console.warn(`[GmailClient] No client for account ${row.id}:`, error);
    }
  }
}

export function removeClient(accountId: string): void {
  clients.delete(accountId);
  // The account's provider holds the old client.
  removeProvider(accountId);
}

export async function reauthorizeAccount(accountId: string, expectedEmail: string): Promise<void> {
  const row = await getAccount(accountId);
  if (!row) throw new Error(`Account ${accountId} not found`);
  if (row.provider !== HOSTED_PROVIDER) throw new Error(`Account ${accountId} is not a hosted-mail account`);
  const clientId = await getClientId();
  const secret = await getClientSecret();
  const { tokens, userInfo } = await signIn(clientId, secret);
  const email = String(userInfo.email ?? '');
  if (normalizeEmail(email) !== normalizeEmail(expectedEmail)) {
    throw new Error(`Signed in as ${email}, but expected ${expectedEmail}. Please sign in with the correct account.`);
  }
  if (!tokens.refresh_token) {
    throw new Error(`Google did not return a refresh token. Please revoke app access at ${PERMISSIONS_PAGE} and try again.`);
  }
  if (typeof tokens.access_token !== 'string' || tokens.access_token === '') {
    throw new Error('Google did not return an access token. Please try again.');
  }
  const expiresAt = nowSeconds() + Math.floor(Number(tokens.expires_in ?? 0) || 0);
  await updateAccountAllTokens(accountId, tokens.access_token, tokens.refresh_token, expiresAt);
  removeClient(accountId);
  clients.set(
    accountId,
    new GmailClient(
      accountId,
      clientId,
      { accessToken: tokens.access_token, refreshToken: tokens.refresh_token, expiresAt },
      secret,
      { ...(await hostedEndpoints()), storeTokens: storeRenewedTokens },
    ),
  );
}

// Test-only: forgets every client and the installed sign-in.
export function resetGmailClientsForTests(): void {
  clients.clear();
  building.clear();
  signIn = noSignIn;
}
