// Pictures that the body does not show itself, under the body (a PDF is in
// the attachment list only).
// A picture is fetched once it is first seen, and only once.
import { useEffect, useRef, useState } from 'react';

import { bytesToBase64 } from '../../shell/fs';
import { fetchAttachmentBytes, thumbnailAttachments, type ListedAttachment } from './attachments';

export interface AttachmentThumbnailProps {
  attachment: ListedAttachment;
  accountId: string;
  messageId: string;
  onClick(attachment: ListedAttachment): void;
}

export function AttachmentThumbnail({ attachment, accountId, messageId, onClick }: AttachmentThumbnailProps) {
  const box = useRef<HTMLButtonElement>(null);
  const [state, setState] = useState<{ kind: 'idle' | 'loading' | 'failed' } | { kind: 'ready'; src: string }>({ kind: 'idle' });
  const started = useRef(false);

  useEffect(() => {
    const element = box.current;
    const providerId = attachment.gmail_attachment_id;
    if (!element || !providerId || typeof IntersectionObserver === 'undefined') return;
    let live = true;
    const observer = new IntersectionObserver(
      (entries) => {
        if (started.current || !entries.some((e) => e.isIntersecting)) return;
        started.current = true;
        observer.disconnect();
        setState({ kind: 'loading' });
        fetchAttachmentBytes(accountId, messageId, providerId).then(
          (bytes) => live && setState({ kind: 'ready', src: `data:${attachment.mime_type || 'image/jpeg'};base64,${bytesToBase64(bytes)}` }),
          (error) => {
            console.error('Failed to load thumbnail:', error);
            if (live) setState({ kind: 'failed' });
          },
        );
      },
      { threshold: 0.1 },
    );
    observer.observe(element);
    return () => {
      live = false;
      observer.disconnect();
    };
  }, [accountId, messageId, attachment]);

  const name = attachment.filename || 'Image';
  return (
    <button
      ref={box}
      type="button"
      title={name}
      data-thumbnail={name}
      onClick={(e) => {
        e.stopPropagation();
        onClick(attachment);
      }}
      className="flex h-[120px] w-[200px] items-center justify-center overflow-hidden rounded-md border border-border-primary bg-bg-secondary text-xs text-text-tertiary"
    >
      {state.kind === 'ready' ? (
        <img src={state.src} alt={name} className="max-h-[200px] max-w-[200px] object-cover" />
      ) : state.kind === 'loading' ? (
        'Loading...'
      ) : (
        'Image'
      )}
    </button>
  );
}

export interface InlineAttachmentThumbnailsProps {
  accountId: string;
  messageId: string;
  attachments: readonly ListedAttachment[];
  referencedCids: ReadonlySet<string>;
  onAttachmentClick(attachment: ListedAttachment): void;
}

export function InlineAttachmentThumbnails({ accountId, messageId, attachments, referencedCids, onAttachmentClick }: InlineAttachmentThumbnailsProps) {
  const shown = thumbnailAttachments(attachments, referencedCids);
  if (shown.length === 0) return null;
  return (
    <div className="mt-3 flex flex-wrap gap-2" data-thumbnails>
      {shown.map((a) => (
        <AttachmentThumbnail key={a.id} attachment={a} accountId={accountId} messageId={messageId} onClick={onAttachmentClick} />
      ))}
    </div>
  );
}
