// The offline queue's count under the sidebar. Sends are named apart: the
// composer closed on them as if they had gone, and this is where the user
// sees that they wait.
import { useEffect, useState } from 'react';

import { getWaitingSendsCount } from '../../providers/offlineQueue';
import { useUiStore } from '../stores/uiStore';
import { pendingChangesText, waitingSendsText } from './navEntries';

export function PendingChangesFooter({ collapsed }: { collapsed: boolean }) {
  const count = useUiStore((s) => s.pendingOpsCount);
  const [sends, setSends] = useState(0);
  useEffect(() => {
    let current = true;
    if (count <= 0) {
      setSends(0);
      return;
    }
    getWaitingSendsCount()
      .then((n) => current && setSends(n))
      .catch((error) => console.warn('The waiting sends could not be counted:', error));
    return () => {
      current = false;
    };
  }, [count]);
  if (count <= 0) return null;
  const others = Math.max(0, count - sends);
  return (
    <div className="border-t border-border-secondary px-3 py-2 text-xs text-text-tertiary" data-testid="pending-changes">
      {collapsed ? (
        <span className="rounded-full bg-warning px-1.5 text-white">{count}</span>
      ) : (
        <>
          {sends > 0 && <div data-waiting-sends>{waitingSendsText(sends)}</div>}
          {others > 0 && <div>{pendingChangesText(others)}</div>}
        </>
      )}
    </div>
  );
}
