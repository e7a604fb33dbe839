// Where a menu and its submenus go, and how the highlight moves. Pure, so
// the edge rules can be checked without a layout engine.

export interface MenuItem {
  id: string;
  label: string;
  icon?: import('react').ReactNode;
  action?: () => void;
  disabled?: boolean;
  danger?: boolean;
  separator?: boolean;
  checked?: boolean;
  shortcut?: string;
  children?: MenuItem[];
}

export interface Size {
  width: number;
  height: number;
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const EDGE_GAP = 4;

// Kept 4 px inside the window's right and bottom edges, and never above or
// left of 4 px.
export function placeMenu(position: { x: number; y: number }, menu: Size, viewport: Size): { x: number; y: number } {
  let { x, y } = position;
  if (x + menu.width > viewport.width) x = viewport.width - menu.width - EDGE_GAP;
  if (y + menu.height > viewport.height) y = viewport.height - menu.height - EDGE_GAP;
  return { x: Math.max(EDGE_GAP, x), y: Math.max(EDGE_GAP, y) };
}

// Beside the anchor row: to its right, or to its left when the right side has
// no room.
export function placeSubmenu(anchor: Rect, menu: Size, viewport: Size): { x: number; y: number } {
  let x = anchor.right;
  let y = anchor.top;
  if (x + menu.width > viewport.width) x = anchor.left - menu.width;
  x = Math.max(EDGE_GAP, x);
  if (y + menu.height > viewport.height) y = viewport.height - menu.height - EDGE_GAP;
  return { x, y: Math.max(EDGE_GAP, y) };
}

// The next item that is not a rule in the given direction, or the current one
// when there is none.
export function moveHighlight(items: readonly MenuItem[], current: number | null, direction: 1 | -1): number | null {
  const start = current ?? (direction === 1 ? -1 : items.length);
  for (let i = start + direction; i >= 0 && i < items.length; i += direction) {
    if (!items[i].separator) return i;
  }
  return current;
}

export const hasSubmenu = (item: MenuItem | undefined): boolean =>
  !!item && !item.disabled && !item.separator && !!item.children && item.children.length > 0;
