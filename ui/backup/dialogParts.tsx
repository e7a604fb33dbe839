// Parts the backup dialogs that run one long operation share: the error of
// the last attempt, and a footer whose action goes once the run has a result.
import type { ReactNode } from 'react';
import { Button } from '../frame/kit';

export function DialogError({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <div role="alert" className="rounded-md border border-red-300 bg-red-50 px-3 py-2 text-red-700">
      {error}
    </div>
  );
}

export interface RunFooterProps {
  running: boolean;
  finished: boolean;
  onClose: () => void;
  // The button that starts the run; not shown once it has finished.
  action: ReactNode;
}

export function RunFooter({ running, finished, onClose, action }: RunFooterProps) {
  return (
    <div className="flex justify-end gap-2">
      <Button onClick={onClose} disabled={running}>{finished ? 'Close' : 'Cancel'}</Button>
      {!finished && action}
    </div>
  );
}
