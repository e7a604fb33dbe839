// One message of the open thread: its sender and date above its body.
import type { MessageRow } from '../../store/messages';
import type { ThreadItem } from '../../store/threadStore';
import { formatListDate } from '../list/listDate';

export function MessageFrame({ message }: { message: MessageRow; thread: ThreadItem }) {
  return (
    <article data-message-id={message.id} className="mb-3 rounded-lg border border-border-primary bg-bg-secondary">
      <header className="flex items-baseline gap-2 border-b border-border-secondary px-4 py-2 text-sm">
        <span className="font-medium text-text-primary">{message.from_name || message.from_address || 'Unknown'}</span>
        <span className="flex-1 truncate text-xs text-text-tertiary">{message.from_address}</span>
        <span className="text-xs text-text-tertiary">{formatListDate(message.date)}</span>
      </header>
      {/* Plain text only until the sanitised frame is in place. */}
      <pre className="whitespace-pre-wrap px-4 py-3 font-sans text-sm text-text-primary">{message.body_text ?? message.snippet ?? ''}</pre>
    </article>
  );
}
