import { WifiOff } from 'lucide-react';

import { useUiStore } from '../stores/uiStore';

export function OfflineBanner() {
  const online = useUiStore((s) => s.isOnline);
  if (online) return null;
  return (
    <div role="status" className="fixed inset-x-0 top-8 z-40 flex items-center justify-center gap-2 bg-warning py-1 text-xs text-white">
      <WifiOff size={12} />
      <span>You're offline — changes will sync when you reconnect</span>
    </div>
  );
}
