// The message as the server holds it.
import { useEffect, useRef, useState } from 'react';

import { getEmailProvider } from '../../providers/emailProvider';
import { viewFrame } from '../viewFrame';
import { sourceText } from './sourceText';

export interface MessageSourceDialogProps {
  isOpen: boolean;
  onClose(): void;
  messageId: string | null;
  accountId: string | null;
}

type Source = { kind: 'loading' } | { kind: 'ready'; text: string } | { kind: 'failed'; error: string };

export function MessageSourceDialog({ isOpen, onClose, messageId, accountId }: MessageSourceDialogProps) {
  const [source, setSource] = useState<Source>({ kind: 'loading' });
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!isOpen || !messageId || !accountId) return;
    let live = true;
    setSource({ kind: 'loading' });
    void (async () => {
      try {
        const text = sourceText(await (await getEmailProvider(accountId)).fetchRawMessage(messageId));
        if (live) setSource({ kind: 'ready', text });
      } catch (error) {
        if (live) setSource({ kind: 'failed', error: error instanceof Error ? error.message : String(error) });
      }
    })();
    return () => {
      live = false;
    };
  }, [isOpen, messageId, accountId]);

  useEffect(
    () => () => {
      if (copyTimer.current) clearTimeout(copyTimer.current);
    },
    [],
  );

  const close = () => {
    setSource({ kind: 'loading' });
    setCopied(false);
    onClose();
  };

  const copy = async () => {
    if (source.kind !== 'ready') return;
    try {
      await navigator.clipboard.writeText(source.text);
      setCopied(true);
      if (copyTimer.current) clearTimeout(copyTimer.current);
      copyTimer.current = setTimeout(() => setCopied(false), 2000);
    } catch {
      // The clipboard may be refused; the text stays selectable.
    }
  };

  const { Modal } = viewFrame().kit;
  return (
    <Modal isOpen={isOpen} onClose={close} title="Message Source" width="w-[720px] max-w-[90vw]">
      <div className="p-4" data-message-source>
        {source.kind === 'ready' && (
          <div className="mb-2 flex justify-end">
            <button type="button" title="Copy to clipboard" onClick={() => void copy()} className="rounded px-2 py-1 text-xs hover:bg-bg-hover">
              {copied ? 'Copied' : 'Copy'}
            </button>
          </div>
        )}
        <div className="max-h-[70vh] overflow-auto">
          {source.kind === 'loading' && <p className="text-sm text-text-tertiary">Loading message source...</p>}
          {source.kind === 'failed' && <p className="text-sm text-danger">Failed to load message source: {source.error}</p>}
          {source.kind === 'ready' && (
            <pre data-raw-source className="select-text whitespace-pre-wrap break-all font-mono text-xs text-text-primary">
              {source.text}
            </pre>
          )}
        </div>
      </div>
    </Modal>
  );
}
