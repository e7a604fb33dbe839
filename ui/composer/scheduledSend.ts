// The body of the main window's "ScheduledSend" job: sends every stored
// message whose time has come, one after another, through the account's
// own provider.
//
// A failure is classed by what the server or the network said. A reply that
// says try later (an SMTP 4xx, a hosted API's 429 or 5xx), a lost connection
// or a time-out leaves the row pending for the next run; anything else (an
// SMTP 5xx such as a refused login or a refused recipient) would fail again
// on every run, so the row is failed and the user told once.
import { nowSeconds } from '../providers/clock';
import { getAccount, type AccountRow } from '../store/accounts';
import {
  failInterruptedScheduledEmails,
  getDueScheduledEmails,
  updateScheduledEmailStatus,
  type ScheduledAttachment,
  type ScheduledEmailRow,
} from '../store/scheduledEmails';
import type { SqlHandle } from '../store/types';
import { buildRawEmail } from './mimeBuilder';

export interface ScheduledSendDeps {
  getAccount(id: string): Promise<AccountRow | null>;
  sendMessage(accountId: string, rawBase64Url: string, threadId: string | null): Promise<unknown>;
  replyThreading(accountId: string, messageId: string | null): Promise<{ inReplyTo?: string; references?: string }>;
  // Tells the user about a message that will not be sent (or may not have been).
  notify(title: string, body: string): void;
}

const notWired = async (): Promise<never> => {
  throw new Error('scheduled sending is not wired');
};

let deps: ScheduledSendDeps = {
  getAccount: (id) => getAccount(id),
  sendMessage: notWired,
  replyThreading: async () => ({}),
  notify: () => {},
};

export function setScheduledSendDeps(parts: Partial<ScheduledSendDeps>): () => void {
  const previous = deps;
  deps = { ...deps, ...parts };
  return () => {
    deps = previous;
  };
}

export type FailureClass = 'temporary' | 'permanent';

const TEMPORARY_PATTERNS: readonly RegExp[] = [
  // SMTP replies as the native client words them.
  /\btransient error \(4\d\d\)/i,
  /\bnetwork\b/i,
  /\bconnection error\b/i,
  /\btimed out\b/i,
  /\btime-?out\b/i,
  /\beconnrefused\b/i,
  /\beconnreset\b/i,
  // Hosted mail: rate limits and server-side faults.
  /\bAPI error: (429|5\d\d)\b/i,
];

export function classifySendFailure(text: string): FailureClass {
  return TEMPORARY_PATTERNS.some((p) => p.test(text)) ? 'temporary' : 'permanent';
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

const splitAddresses = (joined: string | null): string[] =>
  (joined ?? '')
    .split(',')
    .map((a) => a.trim())
    .filter((a) => a !== '');

function parseAttachments(row: ScheduledEmailRow): ScheduledAttachment[] {
  if (!row.attachment_paths) return [];
  try {
    const parsed: unknown = JSON.parse(row.attachment_paths);
    if (!Array.isArray(parsed)) throw new Error('not a list');
    return parsed as ScheduledAttachment[];
  } catch {
    console.warn(`Failed to parse attachment_paths for scheduled email ${row.id}`);
    return [];
  }
}

const subjectOf = (row: ScheduledEmailRow) => row.subject || '(No subject)';

async function sendOne(row: ScheduledEmailRow, on?: SqlHandle): Promise<void> {
  const account = await deps.getAccount(row.account_id);
  if (!account) {
    await updateScheduledEmailStatus(row.id, 'failed', on);
    deps.notify('Scheduled message not sent', `${subjectOf(row)}: the account no longer exists`);
    return;
  }
  await updateScheduledEmailStatus(row.id, 'sending', on);
  try {
    const attachments = parseAttachments(row);
    const cc = splitAddresses(row.cc_addresses);
    const bcc = splitAddresses(row.bcc_addresses);
    const threading = await deps.replyThreading(account.id, row.reply_to_message_id);
    const raw = buildRawEmail({
      from: row.from_email || account.email,
      to: splitAddresses(row.to_addresses),
      ...(cc.length > 0 ? { cc } : {}),
      ...(bcc.length > 0 ? { bcc } : {}),
      subject: row.subject ?? '',
      htmlBody: row.body_html,
      ...threading,
      threadId: row.thread_id,
      ...(attachments.length > 0 ? { attachments } : {}),
    });
    await deps.sendMessage(account.id, raw, row.thread_id);
    await updateScheduledEmailStatus(row.id, 'sent', on);
  } catch (error) {
    console.error(`Failed to send scheduled email ${row.id}:`, error);
    const text = errorText(error);
    if (classifySendFailure(text) === 'temporary') {
      await updateScheduledEmailStatus(row.id, 'pending', on);
    } else {
      await updateScheduledEmailStatus(row.id, 'failed', on);
      deps.notify('Scheduled message not sent', `${subjectOf(row)}: ${text}`);
    }
  }
}

let running: Promise<void> | null = null;

// A tick while a run is still working does nothing, so no row is sent twice.
export function sendDueScheduledEmails(on?: SqlHandle): Promise<void> {
  if (running) return Promise.resolve();
  running = (async () => {
    try {
      for (const row of await getDueScheduledEmails(nowSeconds(), on)) await sendOne(row, on);
    } finally {
      running = null;
    }
  })();
  return running;
}

// At start-up, before the first run: rows a run left "sending" may or may
// not have gone out. They are failed, not sent again, and the user is told.
export async function recoverInterruptedScheduledSends(on?: SqlHandle): Promise<void> {
  for (const row of await failInterruptedScheduledEmails(on)) {
    deps.notify('Scheduled message may not have been sent', `${subjectOf(row)}: sending was interrupted; check your Sent folder`);
  }
}

let recovered = false;

// The job body: the first run in this window settles what an earlier
// program left half-done, then every run sends what is due.
export async function runScheduledSendJob(on?: SqlHandle): Promise<void> {
  if (!recovered) {
    recovered = true;
    await recoverInterruptedScheduledSends(on);
  }
  await sendDueScheduledEmails(on);
}
