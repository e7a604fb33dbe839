// One message of a conversation: a header that opens and closes it, and when
// open, the authentication warning, the unsubscribe button, the body, the
// thumbnails and the attachment list. Attachments load the first time the
// message is open.
import { memo, useEffect, useMemo, useState, type Ref } from 'react';

import { getAttachmentsForMessage, type AttachmentRow, type MessageRow } from '../../store/messages';
import { formatFullDate } from '../safety/dates';
import { parseAuthResults } from './authResults';
import { AttachmentList } from './AttachmentList';
import { AttachmentPreviewModal } from './AttachmentPreviewModal';
import { referencedContentIds, type ListedAttachment } from './attachments';
import { AuthResultsBadge } from './AuthResultsBadge';
import { AuthWarningBanner } from './AuthWarningBanner';
import { InlineAttachmentThumbnails } from './InlineAttachmentThumbnails';
import { MessageBody } from './MessageBody';
import { UnsubscribeButton } from './UnsubscribeButton';

export interface MessageItemProps {
  message: MessageRow;
  isLast: boolean;
  // null while the policy is not known yet.
  blockImages: boolean | null;
  senderAllowlisted: boolean;
  accountId?: string;
  threadId?: string;
  isSpam: boolean;
  focused: boolean;
  onContextMenu?(event: React.MouseEvent, message: MessageRow): void;
  // The user chose to show this message's remote images.
  onImagesShown?(messageId: string): void;
  ref?: Ref<HTMLDivElement>;
}

const NO_INLINE_PARTS: readonly AttachmentRow[] = [];

function MessageItemView({
  message,
  isLast,
  blockImages,
  senderAllowlisted,
  accountId,
  threadId,
  isSpam,
  focused,
  onContextMenu,
  onImagesShown,
  ref,
}: MessageItemProps) {
  const [open, setOpen] = useState(isLast);
  const [attachments, setAttachments] = useState<AttachmentRow[] | null>(null);
  const [bannerDismissed, setBannerDismissed] = useState(false);
  const [previewing, setPreviewing] = useState<ListedAttachment | null>(null);

  useEffect(() => {
    if (focused && !open) setOpen(true);
  }, [focused, open]);

  useEffect(() => {
    if (!open || attachments !== null) return;
    let live = true;
    getAttachmentsForMessage(message.account_id, message.id).then(
      (rows) => live && setAttachments(rows),
      () => live && setAttachments([]),
    );
    return () => {
      live = false;
    };
  }, [open, attachments, message.account_id, message.id]);

  const referenced = useMemo(() => referencedContentIds(message.body_html), [message.body_html]);
  // The same empty list until there are inline parts: a new list makes the
  // body write its frame again, and a click landing during that write is lost.
  const inlineAttachments = useMemo(() => {
    const inline = (attachments ?? []).filter((a) => a.content_id);
    return inline.length > 0 ? inline : NO_INLINE_PARTS;
  }, [attachments]);
  const displayName = message.from_name || message.from_address || 'Unknown';
  const account = accountId ?? message.account_id;
  const thread = threadId ?? message.thread_id;

  return (
    <div
      ref={ref}
      data-message-id={message.id}
      data-open={open || undefined}
      onContextMenu={(e) => onContextMenu?.(e, message)}
      className={`rounded-lg border border-border-secondary ${isSpam ? 'bg-danger/5' : 'bg-bg-primary'} ${focused ? 'ring-2 ring-accent' : ''}`}
    >
      <button type="button" onClick={() => setOpen((v) => !v)} className="flex w-full items-start gap-3 p-3 text-left" data-message-header>
        <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-accent/15 text-sm font-medium text-accent">
          {displayName.charAt(0).toUpperCase()}
        </span>
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-1.5 text-sm font-medium text-text-primary">
            <span className="truncate">{displayName}</span>
            <AuthResultsBadge authResults={message.auth_results} />
          </span>
          {!open && <span className="block truncate text-xs text-text-tertiary">{message.snippet}</span>}
        </span>
        <span className="shrink-0 text-xs text-text-tertiary">{formatFullDate(message.date)}</span>
      </button>
      {open && message.to_addresses && <p className="-mt-2 px-3 pb-2 pl-14 text-xs text-text-tertiary">To: {message.to_addresses}</p>}
      {open && (
        <div className="px-3 pb-3">
          {!bannerDismissed && (
            <AuthWarningBanner authResults={message.auth_results} senderAddress={message.from_address} onDismiss={() => setBannerDismissed(true)} />
          )}
          {message.list_unsubscribe && (
            <UnsubscribeButton
              header={message.list_unsubscribe}
              postHeader={message.list_unsubscribe_post}
              accountId={account}
              threadId={thread}
              fromAddress={message.from_address}
              fromName={message.from_name}
            />
          )}
          {blockImages === null ? (
            <p className="text-sm text-text-tertiary">Loading...</p>
          ) : (
            <MessageBody
              html={message.body_html}
              text={message.body_text}
              blockImages={blockImages}
              fromAddress={message.from_address}
              accountId={account}
              senderAllowlisted={senderAllowlisted}
              messageId={message.id}
              inlineAttachments={inlineAttachments}
              isSpam={isSpam}
              authAggregate={parseAuthResults(message.auth_results)?.aggregate ?? null}
              onLoadImages={() => onImagesShown?.(message.id)}
            />
          )}
          {attachments && (
            <>
              <InlineAttachmentThumbnails
                accountId={account}
                messageId={message.id}
                attachments={attachments}
                referencedCids={referenced}
                onAttachmentClick={setPreviewing}
              />
              <AttachmentList accountId={account} messageId={message.id} attachments={attachments} referencedCids={referenced} />
            </>
          )}
          {previewing && (
            <AttachmentPreviewModal attachment={previewing} accountId={account} messageId={message.id} onClose={() => setPreviewing(null)} />
          )}
        </div>
      )}
    </div>
  );
}

export const MessageItem = memo(MessageItemView);
