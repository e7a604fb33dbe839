// The unread inbox count as the window's badge and the tray's tooltip,
// pushed only when it changes.
import { setTrayTooltip } from '../../shell/commands';
import { setBadgeCount } from '../../shell/window';
import { countUnreadInboxThreads } from '../../store/threads';

export interface BadgeDeps {
  count(): Promise<number>;
  setBadge(count: number | undefined): Promise<unknown>;
  setTooltip(text: string): Promise<unknown>;
}

export function unreadTooltip(count: number): string {
  return count > 0 ? `Orvalix - ${count} unread` : 'Orvalix';
}

export function createUnreadBadge(deps: BadgeDeps): () => Promise<void> {
  let last = -1;
  return async () => {
    let count: number;
    try {
      count = await deps.count();
    } catch (error) {
      console.error('Failed to update badge count:', error);
      return;
    }
    if (count === last) return;
    last = count;
    await deps.setBadge(count > 0 ? count : undefined).catch(() => {});
    await deps.setTooltip(unreadTooltip(count)).catch(() => {});
  };
}

export const updateUnreadBadge = createUnreadBadge({
  count: () => countUnreadInboxThreads(),
  setBadge: (count) => setBadgeCount(count),
  setTooltip: (text) => setTrayTooltip(text),
});
