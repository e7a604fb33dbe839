// Applies the account's smart labels to the inbox it already holds, one page
// of threads at a time so that each page is one classification request.
import { addThreadLabel } from '../providers/emailActions';
import type { ParsedMessage } from '../providers/mailTypes';
import { getDb } from '../store/store';
import { matchSmartLabels, type AddLabel } from './smartLabels';

export const SMART_LABEL_BACKFILL_PAGE = 50;

interface InboxThreadRow {
  thread_id: string;
  subject: string | null;
  snippet: string | null;
  message_id: string | null;
  from_address: string | null;
  from_name: string | null;
  body_text: string | null;
  body_html: string | null;
  to_addresses: string | null;
  has_attachments: number | null;
}

// Newest inbox threads first, each with its newest message; the thread id
// breaks ties so that pages neither repeat nor skip a thread. Messages keep
// no attachment flag of their own: the thread's says whether any has one.
const INBOX_PAGE = `SELECT t.id AS thread_id, t.subject, t.snippet, t.has_attachments,
  m.id AS message_id, m.from_address, m.from_name, m.body_text, m.body_html, m.to_addresses
FROM threads t
JOIN thread_labels tl ON tl.account_id = t.account_id AND tl.thread_id = t.id AND tl.label_id = 'INBOX'
LEFT JOIN messages m ON m.rowid = (SELECT n.rowid FROM messages n
  WHERE n.account_id = t.account_id AND n.thread_id = t.id ORDER BY n.date DESC, n.id DESC LIMIT 1)
WHERE t.account_id = $1
ORDER BY t.last_message_at DESC, t.id DESC
LIMIT $2 OFFSET $3`;

function toMessage(row: InboxThreadRow): ParsedMessage {
  return {
    id: row.message_id ?? '',
    threadId: row.thread_id,
    fromAddress: row.from_address,
    fromName: row.from_name,
    toAddresses: row.to_addresses,
    ccAddresses: null,
    bccAddresses: null,
    replyTo: null,
    subject: row.subject,
    snippet: row.snippet ?? '',
    date: 0,
    internalDate: 0,
    isRead: false,
    isStarred: false,
    bodyHtml: row.body_html,
    bodyText: row.body_text,
    rawSize: 0,
    labelIds: [],
    hasAttachments: row.has_attachments === 1,
    attachments: [],
    listUnsubscribe: null,
    listUnsubscribePost: null,
    authResults: null,
  };
}

// The email actions answer a refused change rather than raise it.
const succeeded = (result: unknown): boolean =>
  !(typeof result === 'object' && result !== null && (result as { success?: unknown }).success === false);

// Resolves with the number of labels actually applied: a refused or failed
// application is logged and left out. A failing thread read rejects.
export async function backfillSmartLabels(
  accountId: string,
  pageSize = SMART_LABEL_BACKFILL_PAGE,
  addLabel: AddLabel = addThreadLabel,
): Promise<number> {
  if (!Number.isInteger(pageSize) || pageSize < 1) throw new Error(`backfillSmartLabels: bad page size ${pageSize}`);
  const db = await getDb();
  let applied = 0;
  for (let offset = 0; ; offset += pageSize) {
    const rows = await db.select<InboxThreadRow>(INBOX_PAGE, [accountId, pageSize, offset]);
    if (rows.length === 0) break;
    const matches = await matchSmartLabels(accountId, rows.map(toMessage));
    const outcomes = await Promise.all(
      matches.flatMap(({ threadId, labelIds }) =>
        labelIds.map((labelId) =>
          addLabel(accountId, threadId, labelId).then(
            (result) => {
              if (succeeded(result)) return true;
              console.error(`Backfill: failed to apply label ${labelId} to ${threadId}:`, (result as { error?: unknown }).error);
              return false;
            },
            (error: unknown) => {
              console.error(`Backfill: failed to apply label ${labelId} to ${threadId}:`, error);
              return false;
            },
          ),
        ),
      ),
    );
    applied += outcomes.filter(Boolean).length;
    if (rows.length < pageSize) break;
  }
  return applied;
}
