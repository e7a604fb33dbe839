// The main window's keydown handler: Control combinations, F5, two-key
// sequences and single keys, all looked up in the current key map.
import { matchesKeyCombo, parseKeyMap, type KeyEventLike } from './keyMatch';
import type { KeyMap } from './shortcuts';

export const SEQUENCE_TIMEOUT_MS = 1000;
export const TOGGLE_PALETTE_EVENT = 'tamsel-toggle-command-palette';

export interface KeyboardEventLike extends KeyEventLike {
  target: EventTarget | null;
  preventDefault(): void;
}

export interface KeyHandlerDeps {
  getKeyMap(): KeyMap;
  isContextMenuOpen(): boolean;
  closeContextMenu(): void;
  runAction(id: string): void;
  raise(eventName: string): void;
  // Arrow keys move through the list only where a thread list is shown, and
  // not while the thread view owns them (reading pane hidden, thread open).
  arrowsMoveInList(): boolean;
}

// A focused SELECT takes its arrow keys and letters for itself as well.
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const element = target as HTMLElement;
  const tag = element.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || element.isContentEditable === true;
}

export function createKeyHandler(deps: KeyHandlerDeps): { handle(e: KeyboardEventLike): void; dispose(): void } {
  let pending: string | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const clearPending = () => {
    pending = null;
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const run = (e: KeyboardEventLike, id: string) => {
    e.preventDefault();
    deps.runAction(id);
  };

  const handle = (e: KeyboardEventLike) => {
    if (e.key === 'Escape' && deps.isContextMenuOpen()) {
      e.preventDefault();
      deps.closeContextMenu();
      return;
    }
    const typing = isTypingTarget(e.target);
    const keyMap = deps.getKeyMap();
    const { singles, sequences, combos } = parseKeyMap(keyMap);

    if (e.ctrlKey || e.metaKey) {
      const match = combos.find(([, binding]) => matchesKeyCombo(binding, e));
      if (match) {
        // Inside a text field Control and A selects the field's text.
        if (typing && match[0] === 'action.selectAll') return;
        run(e, match[0]);
        return;
      }
      const palette = keyMap['app.commandPalette'];
      if (e.key.toLowerCase() === 'k' && !e.shiftKey && (palette === undefined || palette === 'Ctrl+K' || palette === '/')) {
        e.preventDefault();
        deps.raise(TOGGLE_PALETTE_EVENT);
      }
      return;
    }

    if (e.key === 'F5') {
      // Never a page reload, whatever F5 is bound to.
      e.preventDefault();
      const id = singles.get('F5');
      if (id) deps.runAction(id);
      return;
    }

    if (typing) return;

    if (pending !== null) {
      const first = pending;
      clearPending();
      const id = sequences.get(first)?.get(e.key);
      if (id) {
        run(e, id);
        return;
      }
    }

    if (sequences.has(e.key)) {
      pending = e.key;
      timer = setTimeout(clearPending, SEQUENCE_TIMEOUT_MS);
      e.preventDefault();
      return;
    }

    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && deps.arrowsMoveInList()) {
      run(e, e.key === 'ArrowDown' ? 'nav.next' : 'nav.prev');
      return;
    }

    let id = singles.get(e.key);
    if (!id && (e.key === 'Delete' || e.key === 'Backspace')) id = 'action.delete';
    if (id) run(e, id);
  };

  return { handle, dispose: clearPending };
}
