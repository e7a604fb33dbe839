// The context menu with its submenus, keys and mouse rules.
import { Check, ChevronRight } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { hasSubmenu, moveHighlight, placeMenu, placeSubmenu, type MenuItem, type Rect } from './menuPlacement';

export type { MenuItem } from './menuPlacement';

export const SUBMENU_OPEN_DELAY_MS = 100;
export const SUBMENU_CLOSE_DELAY_MS = 300;

const MENU_KEYS = new Set(['ArrowDown', 'ArrowUp', 'ArrowRight', 'ArrowLeft', 'Enter', 'Escape']);

const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });

function rowClass(item: MenuItem, highlighted: boolean): string {
  const colour = item.disabled ? 'text-text-tertiary cursor-default' : item.danger ? 'text-danger' : 'text-text-primary';
  return `flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm ${colour} ${highlighted ? 'bg-bg-hover' : ''}`;
}

function Slot({ item }: { item: MenuItem }) {
  let content: ReactNode = item.icon ?? null;
  if (item.checked === true) content = <Check size={14} className="text-accent" />;
  else if (item.checked === false) content = null;
  return <span className="flex h-4 w-4 shrink-0 items-center justify-center">{content}</span>;
}

export interface PopupSubmenuProps {
  items: MenuItem[];
  anchorRect: Rect;
  onClose: () => void;
  onHover?: () => void;
}

export function PopupSubmenu({ items, anchorRect, onClose, onHover }: PopupSubmenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ x: anchorRect.right, y: anchorRect.top });

  useLayoutEffect(() => {
    const box = ref.current?.getBoundingClientRect();
    setPlace(placeSubmenu(anchorRect, { width: box?.width ?? 0, height: box?.height ?? 0 }, viewport()));
  }, [anchorRect]);

  return createPortal(
    <div
      ref={ref}
      data-submenu-portal=""
      role="menu"
      onMouseEnter={onHover}
      className="glass-panel fixed z-[10001] min-w-[180px] rounded-lg border border-border-primary bg-bg-primary py-1"
      style={{ left: place.x, top: place.y }}
    >
      {items.map((item) =>
        item.separator ? (
          <div key={item.id} role="separator" className="my-1 border-t border-border-secondary" />
        ) : (
          <button
            key={item.id}
            type="button"
            role={item.checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
            aria-checked={item.checked}
            aria-disabled={item.disabled || undefined}
            className={`${rowClass(item, false)} hover:bg-bg-hover`}
            onClick={() => {
              if (item.disabled) return;
              item.action?.();
              // Checkable rows stay, so several can be toggled in one go.
              if (item.checked === undefined) onClose();
            }}
          >
            <Slot item={item} />
            <span className="min-w-0 flex-1 truncate">{item.label}</span>
          </button>
        ),
      )}
    </div>,
    document.body,
  );
}

export interface PopupMenuProps {
  items: MenuItem[];
  position: { x: number; y: number };
  onClose: () => void;
}

interface OpenSubmenu {
  index: number;
  rect: Rect;
}

export function PopupMenu({ items, position, onClose }: PopupMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const rows = useRef<(HTMLElement | null)[]>([]);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [place, setPlace] = useState(position);
  const [highlight, setHighlight] = useState<number | null>(null);
  const [submenu, setSubmenu] = useState<OpenSubmenu | null>(null);

  // The handlers below read the newest state without re-registering.
  const state = useRef({ items, highlight, submenu, onClose });
  state.current = { items, highlight, submenu, onClose };

  const clearTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const openSubmenuAt = useCallback((index: number) => {
    const row = rows.current[index];
    if (!row) return;
    const r = row.getBoundingClientRect();
    setSubmenu({ index, rect: { left: r.left, top: r.top, right: r.right, bottom: r.bottom } });
  }, []);

  const activate = useCallback(
    (index: number) => {
      const item = state.current.items[index];
      if (!item || item.disabled || item.separator) return;
      if (item.children && item.children.length > 0) {
        if (state.current.submenu?.index === index) setSubmenu(null);
        else openSubmenuAt(index);
        return;
      }
      item.action?.();
      state.current.onClose();
    },
    [openSubmenuAt],
  );

  useLayoutEffect(() => {
    const box = menu.current?.getBoundingClientRect();
    setPlace(placeMenu(position, { width: box?.width ?? 0, height: box?.height ?? 0 }, viewport()));
  }, [position.x, position.y]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!MENU_KEYS.has(e.key)) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      const { items: list, highlight: current } = state.current;
      switch (e.key) {
        case 'ArrowDown':
          setHighlight(moveHighlight(list, current, 1));
          break;
        case 'ArrowUp':
          setHighlight(moveHighlight(list, current, -1));
          break;
        case 'ArrowRight':
          if (current !== null && hasSubmenu(list[current])) openSubmenuAt(current);
          break;
        case 'ArrowLeft':
          setSubmenu(null);
          break;
        case 'Enter':
          if (current === null) break;
          if (hasSubmenu(list[current])) openSubmenuAt(current);
          else activate(current);
          break;
        case 'Escape':
          state.current.onClose();
          break;
      }
    };
    // Capture on the window: the menu hears these keys before any other handler.
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [activate, openSubmenuAt]);

  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      const target = e.target as Node | null;
      if (target && menu.current?.contains(target)) return;
      if (state.current.submenu && target instanceof Element && target.closest('[data-submenu-portal]')) return;
      state.current.onClose();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, []);

  useEffect(() => clearTimer, []);

  const onRowEnter = (index: number) => {
    setHighlight(index);
    clearTimer();
    if (hasSubmenu(items[index])) {
      timer.current = setTimeout(() => openSubmenuAt(index), SUBMENU_OPEN_DELAY_MS);
    } else {
      timer.current = setTimeout(() => setSubmenu(null), SUBMENU_CLOSE_DELAY_MS);
    }
  };

  return createPortal(
    <>
      <div
        ref={menu}
        role="menu"
        className="glass-panel fixed z-[10000] min-w-[200px] rounded-lg border border-border-primary bg-bg-primary py-1"
        style={{ left: place.x, top: place.y }}
      >
        {items.map((item, index) =>
          item.separator ? (
            <div key={item.id} role="separator" className="my-1 border-t border-border-secondary" />
          ) : (
            <button
              key={item.id}
              ref={(el) => {
                rows.current[index] = el;
              }}
              type="button"
              role="menuitem"
              aria-disabled={item.disabled || undefined}
              data-highlighted={highlight === index || undefined}
              className={rowClass(item, highlight === index || submenu?.index === index)}
              onMouseEnter={() => onRowEnter(index)}
              onClick={() => activate(index)}
            >
              <Slot item={item} />
              <span className="min-w-0 flex-1 truncate">{item.label}</span>
              {item.children && item.children.length > 0 ? (
                <ChevronRight size={14} className="text-text-tertiary" />
              ) : (
                item.shortcut && <span className="text-xs text-text-tertiary">{item.shortcut}</span>
              )}
            </button>
          ),
        )}
      </div>
      {submenu && items[submenu.index]?.children && (
        <PopupSubmenu
          items={items[submenu.index].children!}
          anchorRect={submenu.rect}
          onClose={onClose}
          onHover={clearTimer}
        />
      )}
    </>,
    document.body,
  );
}
