// Which navigation entries the sidebar lists, in which order, and whether
// its smart-folder and label sections show.
import { NAV_ITEMS, type NavItem } from '../stores/navItems';
import type { NavConfigEntry } from '../stores/uiStore';

const SECTIONS = new Set(['smart-folders', 'labels']);

export interface NavLayout {
  items: NavItem[];
  showSmartFolders: boolean;
  showLabels: boolean;
}

export function resolveNavLayout(config: readonly NavConfigEntry[] | null, all: readonly NavItem[] = NAV_ITEMS): NavLayout {
  const targets = all.filter((i) => !SECTIONS.has(i.id));
  if (!config) return { items: [...targets], showSmartFolders: true, showLabels: true };
  const byId = new Map(targets.map((i) => [i.id, i]));
  const mentioned = new Set<string>();
  const items: NavItem[] = [];
  let showSmartFolders = true;
  let showLabels = true;
  for (const { id, visible } of config) {
    mentioned.add(id);
    if (id === 'smart-folders') showSmartFolders = visible;
    else if (id === 'labels') showLabels = visible;
    else {
      const item = byId.get(id);
      if (item && visible && !items.includes(item)) items.push(item);
    }
  }
  // Entries added after the configuration was saved still appear.
  for (const item of targets) if (!mentioned.has(item.id)) items.push(item);
  return { items, showSmartFolders, showLabels };
}

export function pendingChangesText(count: number): string {
  return `${count} pending ${count === 1 ? 'change' : 'changes'}`;
}

export function waitingSendsText(count: number): string {
  return `${count} ${count === 1 ? 'message' : 'messages'} waiting to send`;
}

export function avatarLetter(displayName: string | null, email: string): string {
  const source = displayName?.trim() || email.trim();
  return source === '' ? '?' : source[0].toUpperCase();
}

export function accountName(displayName: string | null, email: string): string {
  return displayName?.trim() || email.split('@')[0];
}

export const VISIBLE_LABELS = 3;

// The sidebar's width, open and collapsed.
export const SIDEBAR_OPEN_PX = 240;
export const SIDEBAR_COLLAPSED_PX = 64;
export const SYNC_DONE_DEBOUNCE_MS = 500;

// Restarted by every call; fires once after the last.
export function debounce(run: () => void, ms: number): { trigger(): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    trigger() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        run();
      }, ms);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
