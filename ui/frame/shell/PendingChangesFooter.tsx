import { useUiStore } from '../stores/uiStore';
import { pendingChangesText } from './navEntries';

export function PendingChangesFooter({ collapsed }: { collapsed: boolean }) {
  const count = useUiStore((s) => s.pendingOpsCount);
  if (count <= 0) return null;
  return (
    <div className="border-t border-border-secondary px-3 py-2 text-xs text-text-tertiary" data-testid="pending-changes">
      {collapsed ? <span className="rounded-full bg-warning px-1.5 text-white">{count}</span> : pendingChangesText(count)}
    </div>
  );
}
