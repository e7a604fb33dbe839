// The composer's files: an "Attach" button, one chip per file, the total.
import { useRef } from 'react';

import { useComposerStore } from '../frame/stores/composerStore';
import { formatFileSize } from '../views/files/attachmentUtils';
import { addChosenFiles, type ComposerAttachment } from './attachments';

export function AttachmentPicker() {
  const attachments = useComposerStore((s) => s.attachments) as ComposerAttachment[];
  const addAttachment = useComposerStore((s) => s.addAttachment);
  const removeAttachment = useComposerStore((s) => s.removeAttachment);
  const chooser = useRef<HTMLInputElement>(null);

  const onChosen = async (list: FileList | null) => {
    const files = list ? Array.from(list) : [];
    try {
      await addChosenFiles(files, useComposerStore.getState().attachments as ComposerAttachment[], addAttachment);
    } catch (error) {
      console.error('Failed to read attachment:', error);
    } finally {
      if (chooser.current) chooser.current.value = '';
    }
  };

  const total = attachments.reduce((sum, a) => sum + a.size, 0);
  return (
    <div className="flex flex-wrap items-center gap-2 px-3 py-1.5" data-attachments={attachments.length}>
      <button type="button" title="Attach files" className="rounded px-2 py-1 text-xs text-text-secondary hover:bg-bg-hover" onClick={() => chooser.current?.click()}>
        Attach
      </button>
      <input ref={chooser} type="file" multiple className="hidden" data-attachment-chooser onChange={(e) => void onChosen(e.target.files)} />
      {attachments.map((a) => (
        <span key={a.id} className="flex items-center gap-1 rounded bg-bg-tertiary px-2 py-0.5 text-xs" data-attachment={a.filename}>
          <span className="max-w-[12rem] truncate">{a.filename}</span>
          <span className="text-text-tertiary">{formatFileSize(a.size)}</span>
          <button type="button" aria-label={`Remove ${a.filename}`} onClick={() => removeAttachment(a.id)}>
            ×
          </button>
        </span>
      ))}
      {attachments.length > 0 && <span className="text-xs text-text-tertiary">{formatFileSize(total)} total</span>}
    </div>
  );
}
