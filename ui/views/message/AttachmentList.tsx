import { useState } from 'react';

import { formatFileSize, shownAttachmentName } from '../files/attachmentUtils';
import { FileIcon } from '../files/FileIcon';
import { AttachmentPreviewModal } from './AttachmentPreviewModal';
import { listedAttachments, type ListedAttachment } from './attachments';

export interface AttachmentListProps {
  accountId: string;
  messageId: string;
  attachments: readonly ListedAttachment[];
  referencedCids: ReadonlySet<string>;
}

export function AttachmentList({ accountId, messageId, attachments, referencedCids }: AttachmentListProps) {
  const [previewing, setPreviewing] = useState<ListedAttachment | null>(null);
  const shown = listedAttachments(attachments, referencedCids);
  if (shown.length === 0) return null;
  return (
    <div className="mt-3 border-t border-border-secondary pt-3" data-attachment-list>
      <p className="mb-2 text-xs text-text-tertiary">
        {shown.length} {shown.length === 1 ? 'attachment' : 'attachments'}
      </p>
      <div className="flex flex-wrap gap-2">
        {shown.map((a) => (
          <button
            key={a.id}
            type="button"
            data-attachment={a.filename ?? ''}
            onClick={(e) => {
              e.stopPropagation();
              setPreviewing(a);
            }}
            className="flex items-center gap-2 rounded-md border border-border-primary px-2 py-1 text-xs hover:bg-bg-hover"
          >
            <FileIcon mimeType={a.mime_type} />
            <span className="max-w-[200px] truncate">{a.filename ? shownAttachmentName(a.filename) : 'Unnamed'}</span>
            {a.size != null && <span className="text-text-tertiary">{formatFileSize(a.size)}</span>}
          </button>
        ))}
      </div>
      {previewing && (
        <AttachmentPreviewModal attachment={previewing} accountId={accountId} messageId={messageId} onClose={() => setPreviewing(null)} />
      )}
    </div>
  );
}
