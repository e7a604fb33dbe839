// The one open context menu of a window.
import { create } from 'zustand';

export type ContextMenuType = 'sidebarNav' | 'sidebarLabel' | 'thread' | 'message';

export interface ContextMenuState {
  menuType: ContextMenuType | null;
  position: { x: number; y: number };
  data: Record<string, unknown>;
  openMenu(type: ContextMenuType, position: { x: number; y: number }, data?: Record<string, unknown>): void;
  closeMenu(): void;
}

export const useContextMenuStore = create<ContextMenuState>()((set) => ({
  menuType: null,
  position: { x: 0, y: 0 },
  data: {},
  openMenu: (menuType, position, data = {}) => set({ menuType, position, data }),
  // The position stays, so a closing animation can still be drawn in place.
  closeMenu: () => set({ menuType: null, data: {} }),
}));
