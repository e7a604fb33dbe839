// "Sending email..." with Undo while any send waits out its delay; the bar
// runs 5 s whatever the delay. A send that failed for good stays as a toast
// with its error and "Reopen".
import { useStore } from 'zustand';

import { sendQueue, type FailedSend } from './sendQueue';

export const UNDO_COUNTDOWN_SECONDS = 5;

export interface UndoSendToastProps {
  onUndo(): void;
  onReopen(failure: FailedSend): void;
  onDismiss(failure: FailedSend): void;
}

export function UndoSendToastView({ onUndo, onReopen, onDismiss }: UndoSendToastProps) {
  const pending = useStore(sendQueue, (s) => s.pending);
  const failures = useStore(sendQueue, (s) => s.failures);
  const newest = pending.at(-1);
  if (!newest && failures.length === 0) return null;
  return (
    <div className="fixed bottom-6 left-1/2 z-50 flex -translate-x-1/2 flex-col gap-2" data-undo-toast>
      {failures.map((f) => (
        <div key={f.id} role="alert" className="rounded-lg bg-bg-primary px-4 py-3 text-sm shadow-lg ring-1 ring-danger/40" data-send-failure={f.id}>
          <p className="text-danger">{f.error}</p>
          <div className="mt-2 flex justify-end gap-2">
            <button type="button" className="text-xs text-text-secondary" onClick={() => onDismiss(f)}>
              Dismiss
            </button>
            <button type="button" className="text-xs font-medium text-accent" onClick={() => onReopen(f)}>
              Reopen
            </button>
          </div>
        </div>
      ))}
      {newest && (
        <div className="overflow-hidden rounded-lg bg-bg-primary shadow-lg ring-1 ring-border-primary" data-sending={pending.length}>
          <div className="flex items-center gap-4 px-4 py-3 text-sm">
            <span>Sending email...</span>
            <button type="button" className="font-medium text-accent" onClick={onUndo}>
              Undo
            </button>
          </div>
          {/* Restarted for each new send: the key is the newest send's id. */}
          <div key={newest.id} className="h-1 bg-accent" style={{ animation: `orvalix-undo-bar ${UNDO_COUNTDOWN_SECONDS}s linear forwards` }} />
          <style>{'@keyframes orvalix-undo-bar { from { width: 100% } to { width: 0% } }'}</style>
        </div>
      )}
    </div>
  );
}
