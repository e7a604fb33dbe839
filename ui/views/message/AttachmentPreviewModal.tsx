// One attachment in a dialog: fetched once, shown when it is an image, a PDF
// or text, and saved from the same bytes.
import { Eye, X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';

import { bytesToBase64 } from '../../shell/fs';
import { FileIcon } from '../files/FileIcon';
import { formatFileSize, isImageFile, isPdfFile, isPreviewableFile, isTextFile, safeAttachmentName, shownAttachmentName } from '../files/attachmentUtils';
import { chooseSavePath, writeBytes } from '../files/fileIo';
import { viewFrame } from '../viewFrame';
import { fetchAttachmentBytes, type ListedAttachment } from './attachments';
import { PdfPreview } from './PdfPreview';

export interface AttachmentPreviewModalProps {
  attachment: Pick<ListedAttachment, 'filename' | 'mime_type' | 'size' | 'gmail_attachment_id'>;
  accountId: string;
  messageId: string;
  onClose(): void;
}

type Preview = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; bytes: Uint8Array };

// Text is decoded as UTF-8; a file in another charset shows replacement
// characters rather than failing.
function TextPreview({ bytes }: { bytes: Uint8Array }) {
  const text = useMemo(() => {
    try {
      return new TextDecoder('utf-8').decode(bytes);
    } catch {
      return null;
    }
  }, [bytes]);
  if (text === null) return <p className="text-sm text-danger">Failed to load text</p>;
  return (
    <pre data-preview="text" className="max-h-[70vh] overflow-auto whitespace-pre-wrap font-mono text-xs text-text-primary">
      {text}
    </pre>
  );
}

export function AttachmentPreviewModal({ attachment, accountId, messageId, onClose }: AttachmentPreviewModalProps) {
  const { filename, mime_type: mimeType, size, gmail_attachment_id: providerId } = attachment;
  const previewable = isPreviewableFile(mimeType, filename);
  const [bytesPromise] = useState(() =>
    providerId ? fetchAttachmentBytes(accountId, messageId, providerId) : null,
  );
  const [preview, setPreview] = useState<Preview>({ kind: 'loading' });
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!bytesPromise) return;
    let live = true;
    bytesPromise.then(
      (bytes) => live && setPreview({ kind: 'ready', bytes }),
      (error) => {
        if (!live) return;
        console.error('Failed to load preview:', error);
        setPreview({ kind: 'failed' });
      },
    );
    return () => {
      live = false;
    };
  }, [bytesPromise]);

  const download = async () => {
    if (!bytesPromise) return;
    setSaving(true);
    try {
      const path = await chooseSavePath({ defaultPath: safeAttachmentName(filename), filters: [{ name: 'All Files', extensions: ['*'] }] });
      if (path) await writeBytes(path, await bytesPromise);
    } catch (error) {
      console.error('Failed to save attachment:', error);
    } finally {
      setSaving(false);
    }
  };

  let body: React.ReactNode;
  if (!previewable || !providerId) {
    body = (
      <div className="flex flex-col items-center gap-2 py-10 text-text-tertiary">
        <Eye size={32} />
        <p className="text-sm">Preview not available for this file type</p>
        <p className="text-xs">{mimeType || 'Unknown type'}</p>
      </div>
    );
  } else if (preview.kind === 'loading') {
    body = <p className="py-10 text-center text-sm text-text-tertiary">Loading preview...</p>;
  } else if (preview.kind === 'failed') {
    body = <p className="py-10 text-center text-sm text-danger">Failed to load preview</p>;
  } else if (isPdfFile(mimeType, filename)) {
    body = <PdfPreview bytes={preview.bytes} title={filename || 'PDF preview'} />;
  } else if (isImageFile(mimeType)) {
    // A data address: the window's policy admits data: images, not blob: ones.
    body = (
      <img
        data-preview="image"
        alt={filename ?? ''}
        src={`data:${mimeType};base64,${bytesToBase64(preview.bytes)}`}
        className="mx-auto max-h-[70vh] object-contain"
      />
    );
  } else if (isTextFile(mimeType)) {
    body = <TextPreview bytes={preview.bytes} />;
  }

  const { Modal } = viewFrame().kit;
  return (
    <Modal
      isOpen
      onClose={onClose}
      title={filename ? shownAttachmentName(filename) : 'Attachment'}
      width="w-[800px] max-w-[90vw]"
      renderHeader={() => (
        <div className="flex items-center gap-2 border-b border-border-primary px-4 py-3">
          <FileIcon mimeType={mimeType} />
          <span className="min-w-0 flex-1 truncate text-sm font-medium">
            {filename ? shownAttachmentName(filename) : 'Unnamed'}
            {size != null && <span className="ml-1 text-text-tertiary">({formatFileSize(size)})</span>}
          </span>
          <button
            type="button"
            disabled={saving}
            onClick={() => void download()}
            className="rounded bg-accent px-3 py-1 text-xs text-white disabled:opacity-60"
          >
            {saving ? 'Saving...' : 'Download'}
          </button>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-bg-hover">
            <X size={14} />
          </button>
        </div>
      )}
    >
      <div data-native-context-menu className="max-h-[85vh] overflow-auto p-4" data-attachment-preview>
        {body}
      </div>
    </Modal>
  );
}
