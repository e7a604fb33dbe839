// The application root's keyboard hook: one keydown handler on the window
// for the page's life.
import { useEffect } from 'react';

import { useThreadStore } from '../../store/threadStore';
import { getCurrentThreadId, getCurrentView } from '../router/navigation';
import { isSystemView, SMART_FOLDER_PREFIX } from '../router/search';
import { useContextMenuStore } from '../stores/contextMenuStore';
import { useUiStore } from '../stores/uiStore';
import { useLabelStore } from '../../store/labelStore';
import { createKeyHandler } from './keyHandler';
import { useKeyMapStore } from './keyMapStore';
import { runShortcutAction } from './shortcutActions';

// Mail routes: the system views, smart folders and user labels.
export function isMailView(view: string): boolean {
  return isSystemView(view) || view.startsWith(SMART_FOLDER_PREFIX) || useLabelStore.getState().labels.some((l) => l.id === view);
}

export function runShortcutActionLogged(id: string): void {
  void runShortcutAction(id).catch((error) => console.error(`Shortcut ${id} failed:`, error));
}

export function useKeyboardShortcuts(): void {
  useEffect(() => {
    const handler = createKeyHandler({
      getKeyMap: () => useKeyMapStore.getState().keyMap,
      isContextMenuOpen: () => useContextMenuStore.getState().menuType !== null,
      closeContextMenu: () => useContextMenuStore.getState().closeMenu(),
      runAction: runShortcutActionLogged,
      raise: (name) => window.dispatchEvent(new Event(name)),
      arrowsMoveInList: () => {
        if (!isMailView(getCurrentView())) return false;
        const threadOpen = getCurrentThreadId() !== null || useThreadStore.getState().selectedThreadId !== null;
        return !(useUiStore.getState().readingPanePosition === 'hidden' && threadOpen);
      },
    });
    const onKey = (e: KeyboardEvent) => handler.handle(e);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      handler.dispose();
    };
  }, []);
}
