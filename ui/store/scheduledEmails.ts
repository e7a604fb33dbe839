// Messages stored to be sent later by the main window's "ScheduledSend" job.
import { dbOf, nowSeconds } from './handle';
import type { SqlHandle } from './types';

export type ScheduledStatus = 'pending' | 'sending' | 'sent' | 'failed';

export interface ScheduledEmailRow {
  id: string;
  account_id: string;
  to_addresses: string;
  cc_addresses: string | null;
  bcc_addresses: string | null;
  subject: string | null;
  body_html: string;
  reply_to_message_id: string | null;
  thread_id: string | null;
  scheduled_at: number;
  signature_id: string | null;
  attachment_paths: string | null;
  status: ScheduledStatus;
  created_at: number;
  from_email: string | null;
}

export interface ScheduledAttachment {
  filename: string;
  mimeType: string;
  // Standard base64.
  content: string;
}

export interface NewScheduledEmail {
  accountId: string;
  toAddresses: string;
  ccAddresses: string | null;
  bccAddresses: string | null;
  subject: string | null;
  bodyHtml: string;
  replyToMessageId: string | null;
  threadId: string | null;
  scheduledAt: number;
  signatureId: string | null;
  // The From address chosen in the composer; null sends from the account's own.
  fromEmail: string | null;
  attachments: readonly ScheduledAttachment[];
}

export async function getDueScheduledEmails(now = nowSeconds(), on?: SqlHandle): Promise<ScheduledEmailRow[]> {
  return (await dbOf(on)).select<ScheduledEmailRow>(
    "SELECT * FROM scheduled_emails WHERE status = 'pending' AND scheduled_at <= $1 ORDER BY scheduled_at ASC",
    [now],
  );
}

// The row and its attachments go in together, so the job never finds the
// one without the other.
export async function insertScheduledEmail(email: NewScheduledEmail, on?: SqlHandle): Promise<string> {
  const id = crypto.randomUUID();
  const attachments = email.attachments.length > 0 ? JSON.stringify(email.attachments) : null;
  await (await dbOf(on)).execute(
    `INSERT INTO scheduled_emails (id, account_id, to_addresses, cc_addresses, bcc_addresses, subject, body_html,
       reply_to_message_id, thread_id, scheduled_at, signature_id, attachment_paths, from_email)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)`,
    [
      id,
      email.accountId,
      email.toAddresses,
      email.ccAddresses,
      email.bccAddresses,
      email.subject,
      email.bodyHtml,
      email.replyToMessageId,
      email.threadId,
      email.scheduledAt,
      email.signatureId,
      attachments,
      email.fromEmail,
    ],
  );
  return id;
}

export async function updateScheduledEmailStatus(id: string, status: ScheduledStatus, on?: SqlHandle): Promise<void> {
  await (await dbOf(on)).execute('UPDATE scheduled_emails SET status = $1 WHERE id = $2', [status, id]);
}

// Rows a run left "sending" when the program ended: whether they went out is
// unknown, so they are failed rather than sent a second time. Returns them.
export async function failInterruptedScheduledEmails(on?: SqlHandle): Promise<ScheduledEmailRow[]> {
  return (await dbOf(on)).select<ScheduledEmailRow>(
    "UPDATE scheduled_emails SET status = 'failed' WHERE status = 'sending' RETURNING *",
    [],
  );
}
