// The page-wide listeners of the main window, each returning the function
// that removes it again.
import { listen } from '../../shell/event';
import type { UiState } from '../stores/uiStore';
import { activeAccountIds, type FrameServices } from './services';

export const FOCUS_SYNC_THROTTLE_MS = 5000;

type Sync = Pick<FrameServices, 'getAccounts' | 'triggerSync'>;

function syncActiveAccounts(services: Sync): void {
  const ids = activeAccountIds(services);
  if (ids.length > 0) void services.triggerSync(ids).catch((e) => console.error('Sync request failed:', e));
}

export function listenConnectivity(services: Sync & Pick<FrameServices, 'flushQueue'>, ui: Pick<UiState, 'setOnline'>): () => void {
  ui.setOnline(navigator.onLine);
  const online = () => {
    ui.setOnline(true);
    void services.flushQueue().catch(() => {});
    syncActiveAccounts(services);
  };
  const offline = () => ui.setOnline(false);
  window.addEventListener('online', online);
  window.addEventListener('offline', offline);
  return () => {
    window.removeEventListener('online', online);
    window.removeEventListener('offline', offline);
  };
}

// Focus and becoming visible share one 5 s window; the time is taken even
// when there is no account to synchronise.
export function listenFocusSync(services: Sync, now: () => number = Date.now): () => void {
  let last = 0;
  let ran = false;
  const run = () => {
    const t = now();
    if (ran && t - last < FOCUS_SYNC_THROTTLE_MS) return;
    ran = true;
    last = t;
    syncActiveAccounts(services);
  };
  const visibility = () => {
    if (document.visibilityState === 'visible') run();
  };
  window.addEventListener('focus', run);
  document.addEventListener('visibilitychange', visibility);
  return () => {
    window.removeEventListener('focus', run);
    document.removeEventListener('visibilitychange', visibility);
  };
}

// The engine's own menu is kept only where a view asks for it.
export function suppressNativeContextMenu(): () => void {
  const handler = (e: MouseEvent) => {
    const target = e.target;
    if (target instanceof Element && target.closest('[data-native-context-menu]')) return;
    e.preventDefault();
  };
  document.addEventListener('contextmenu', handler);
  return () => document.removeEventListener('contextmenu', handler);
}

export interface DialogToggles {
  togglePalette(): void;
  toggleShortcutsHelp(): void;
  toggleAskInbox(): void;
  openMoveToFolder(threadIds: string[]): void;
}

export function listenWindowEvents(toggles: DialogToggles): () => void {
  const entries: [string, (e: Event) => void][] = [
    ['tamsel-toggle-command-palette', () => toggles.togglePalette()],
    ['tamsel-toggle-shortcuts-help', () => toggles.toggleShortcutsHelp()],
    ['tamsel-toggle-ask-inbox', () => toggles.toggleAskInbox()],
    [
      'tamsel-move-to-folder',
      (e) => {
        const ids = (e as CustomEvent<{ threadIds?: unknown }>).detail?.threadIds;
        toggles.openMoveToFolder(Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : []);
      },
    ],
  ];
  for (const [name, handler] of entries) window.addEventListener(name, handler);
  return () => {
    for (const [name, handler] of entries) window.removeEventListener(name, handler);
  };
}

// The tray's "Check for Mail".
export function listenTrayCheckMail(services: Sync): () => void {
  let unlisten: (() => void) | null = null;
  let removed = false;
  void listen('tray-check-mail', () => syncActiveAccounts(services)).then((off) => {
    if (removed) off();
    else unlisten = off;
  });
  return () => {
    removed = true;
    unlisten?.();
  };
}
