// One message of the open thread: its sender and date above its body in the
// sandboxed frame.
import type { MessageRow } from '../../store/messages';
import type { ThreadItem } from '../../store/threadStore';
import { MessageBody } from '../message/MessageBody';
import { formatMessageDate } from '../safety/dates';

// The aggregate verdict of the stored authentication results; unreadable
// JSON gives none.
export function authAggregateOf(authResults: string | null): string | null {
  if (!authResults) return null;
  try {
    const parsed: unknown = JSON.parse(authResults);
    const aggregate = typeof parsed === 'object' && parsed !== null ? (parsed as { aggregate?: unknown }).aggregate : undefined;
    return typeof aggregate === 'string' ? aggregate : null;
  } catch {
    return null;
  }
}

export function MessageFrame({ message, thread }: { message: MessageRow; thread: ThreadItem }) {
  return (
    <article data-message-id={message.id} className="mb-3 rounded-lg border border-border-primary bg-bg-secondary">
      <header className="flex items-baseline gap-2 border-b border-border-secondary px-4 py-2 text-sm">
        <span className="font-medium text-text-primary">{message.from_name || message.from_address || 'Unknown'}</span>
        <span className="flex-1 truncate text-xs text-text-tertiary">{message.from_address}</span>
        <span className="text-xs text-text-tertiary">{formatMessageDate(message.date)}</span>
      </header>
      <MessageBody
        html={message.body_html}
        text={message.body_text}
        messageId={message.id}
        accountId={message.account_id}
        fromAddress={message.from_address}
        isSpam={thread.labelIds.includes('SPAM')}
        authAggregate={authAggregateOf(message.auth_results)}
      />
    </article>
  );
}
