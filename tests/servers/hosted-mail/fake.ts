// Starts the hosted mail API fake (server.mjs beside this file) as a child
// process and wraps its control endpoints. Used by page tests and by the
// end-to-end suite. A fake that does not start rejects: the test fails, it
// never skips. Node only.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { fileURLToPath, URL as NodeURL } from 'node:url';
import { createInterface } from 'node:readline';

// Node's own URL: a DOM test environment replaces the global one.
const SERVER = fileURLToPath(new NodeURL('./server.mjs', import.meta.url));
const START_LIMIT_MS = 10_000;

export interface LoggedRequest {
  seq: number;
  method: string;
  // Below /gmail/v1/users/me, as sent (ids stay percent-encoded).
  path: string;
  // The raw query without "?", "" when none.
  query: string;
  body: string;
  authorization: string | null;
  // API requests being answered when this one arrived, itself included.
  inFlight: number;
}

export interface MailSpec {
  fixture?: string;
  raw?: string;
  rawBase64Url?: string;
  id?: string;
  threadId?: string;
  labelIds?: string[];
  internalDate?: number;
  subject?: string;
}

export interface ScriptedReply {
  // Below /gmail/v1/users/me, as the client sends it, without the query.
  path: string;
  method?: string;
  status?: number;
  headers?: Record<string, string>;
  body?: unknown;
  // Closes the connection without an answer.
  drop?: boolean;
  delayMs?: number;
  // Adds this mail when the request arrives, before it is answered.
  addMail?: MailSpec;
}

export interface FakeThread {
  id: string;
  labelIds: string[];
  messages: { id: string; labelIds: string[]; subject: string | null; flaw: string | null }[];
}

export interface FakeState {
  emailAddress: string;
  historyId: string;
  oldestHistoryId: string;
  labels: { id: string; name: string; type: string; messagesTotal: number; messagesUnread: number }[];
  threads: FakeThread[];
  drafts: { id: string; messageId: string }[];
  sendAs: Record<string, unknown>[];
}

export interface AddedMail {
  messages: { id: string; threadId: string; historyId: string }[];
  historyId: string;
}

export interface HostedMailFake {
  port: number;
  // http://127.0.0.1:{port}
  root: string;
  // The API base a client is built with: {root}/gmail/v1
  apiBase: string;
  // The fake's own token endpoint ({root}/token), with CORS headers, for the
  // real program; page tests may use it or the OAuth fake.
  tokenEndpoint: string;
  tokenRequests(): Promise<Record<string, string>[]>;
  requests(): Promise<LoggedRequest[]>;
  clearRequests(): Promise<void>;
  script(...replies: ScriptedReply[]): Promise<void>;
  addMail(...specs: MailSpec[]): Promise<AddedMail>;
  changeLabels(target: { threadId?: string; messageId?: string }, add: string[], remove: string[]): Promise<void>;
  addLabel(label: { id?: string; name: string; type?: string; color?: { backgroundColor: string; textColor: string } }): Promise<void>;
  deleteMail(target: { threadId?: string; messageId?: string }): Promise<void>;
  flaw(target: { threadId?: string; messageId?: string }, flaw: 'base64' | 'labelIds' | null): Promise<void>;
  expireHistory(): Promise<void>;
  setSendAs(sendAs: Record<string, unknown>[]): Promise<void>;
  configure(options: {
    tokens?: string[] | null;
    historyPageSize?: number;
    emailAddress?: string;
    expiresIn?: number;
    latencyMs?: number;
    tokenRefusal?: { status: number; body: unknown } | null;
  }): Promise<void>;
  state(): Promise<FakeState>;
  // The calendar API (under {root}/calendar/v3).
  calendar: {
    setCalendars(calendars: { id: string; summary?: string; backgroundColor?: string; primary?: boolean }[]): Promise<void>;
    // Adds or replaces events (each with its `id`); answers their ids.
    addEvents(calendarId: string, events: Record<string, unknown>[]): Promise<string[]>;
    cancel(calendarId: string, eventId: string): Promise<void>;
    // Every sync token issued so far is answered 410 from now on.
    expireTokens(): Promise<void>;
    // Items per events page, below the client's maxResults.
    setPageSize(size: number): Promise<void>;
    events(): Promise<Record<string, Record<string, unknown>[]>>;
  };
  reset(options?: { emailAddress?: string; sendAs?: Record<string, unknown>[] }): Promise<void>;
  stop(): Promise<void>;
}

export async function startHostedMailFake(): Promise<HostedMailFake> {
  const child: ChildProcessWithoutNullStreams = spawn(process.execPath, [SERVER], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (t: string) => (stderr += t));
  const port = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the hosted mail fake did not start within ${START_LIMIT_MS} ms: ${stderr}`));
    }, START_LIMIT_MS);
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      clearTimeout(timer);
      try {
        resolve((JSON.parse(line) as { port: number }).port);
      } catch {
        reject(new Error(`the hosted mail fake wrote ${line} instead of its port`));
      }
    });
    child.once('error', (e) => {
      clearTimeout(timer);
      reject(new Error(`the hosted mail fake could not run: ${e.message}`));
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the hosted mail fake ended (code ${code}) before it listened: ${stderr}`));
    });
  });
  const root = `http://127.0.0.1:${port}`;
  const control = async (path: string, body?: unknown): Promise<unknown> => {
    const res = await fetch(`${root}/__fake/${path}`, {
      method: body === undefined ? 'GET' : 'POST',
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`hosted mail fake control ${path} answered ${res.status}: ${text}`);
    return JSON.parse(text) as unknown;
  };
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  return {
    port,
    root,
    apiBase: `${root}/gmail/v1`,
    tokenEndpoint: `${root}/token`,
    tokenRequests: async () => (await control('token-requests')) as Record<string, string>[],
    requests: async () => (await control('requests')) as LoggedRequest[],
    clearRequests: async () => void (await control('requests/clear', {})),
    script: async (...replies) => void (await control('script', { replies })),
    addMail: async (...specs) => (await control('mail', { messages: specs })) as AddedMail,
    changeLabels: async (target, add, remove) => void (await control('labels', { ...target, add, remove })),
    addLabel: async (label) => void (await control('label', label)),
    deleteMail: async (target) => void (await control('delete', target)),
    flaw: async (target, flaw) => void (await control('flaw', { ...target, flaw })),
    expireHistory: async () => void (await control('expire-history', {})),
    setSendAs: async (sendAs) => void (await control('send-as', { sendAs })),
    configure: async (options) => void (await control('config', options)),
    state: async () => (await control('state')) as FakeState,
    calendar: {
      setCalendars: async (calendars) => void (await control('calendar/calendars', { calendars })),
      addEvents: async (calendarId, events) => ((await control('calendar/events', { calendarId, events })) as { ids: string[] }).ids,
      cancel: async (calendarId, eventId) => void (await control('calendar/cancel', { calendarId, eventId })),
      expireTokens: async () => void (await control('calendar/expire-tokens', {})),
      setPageSize: async (pageSize) => void (await control('calendar/config', { pageSize })),
      events: async () => (await control('calendar/state')) as Record<string, Record<string, unknown>[]>,
    },
    reset: async (options) => void (await control('reset', options ?? {})),
    stop: async () => {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}
