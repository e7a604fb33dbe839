// What the conversation views need of the window that shows them: its
// interface preferences, route, composer, context menu, navigation and stock
// components. The frame installs it once at start, before anything renders,
// so the views never reach up into the frame. Hooks here are the frame's
// store hooks themselves, so the rules of hooks hold as usual.
import type { ComponentType, ReactNode } from 'react';

import type { ThreadItem } from '../store/threadStore';

export type ComposerMode = 'new' | 'reply' | 'replyAll' | 'forward';

export interface ComposerRequest {
  mode?: ComposerMode;
  to?: string[];
  cc?: string[];
  bcc?: string[];
  subject?: string;
  bodyHtml?: string;
  threadId?: string | null;
  inReplyToMessageId?: string | null;
}

export interface ViewPreferences {
  readingPanePosition: 'right' | 'bottom' | 'hidden';
  contactSidebarVisible: boolean;
  taskSidebarVisible: boolean;
  defaultReplyMode: 'reply' | 'replyAll';
  markAsReadBehavior: 'instant' | '2s' | 'manual';
}

export type MenuKind = 'sidebarNav' | 'sidebarLabel' | 'thread' | 'message';

export interface OpenMenu {
  menuType: MenuKind | null;
  position: { x: number; y: number };
  data: Record<string, unknown>;
  closeMenu(): void;
}

// One entry of a popup menu, as the frame's menu draws it.
export interface MenuEntry {
  id: string;
  label: string;
  icon?: ReactNode;
  action?: () => void;
  disabled?: boolean;
  danger?: boolean;
  separator?: boolean;
  checked?: boolean;
  shortcut?: string;
  children?: MenuEntry[];
}

export interface ViewFrame {
  usePreferences<T>(select: (p: ViewPreferences) => T): T;
  toggleContactSidebar(): void;
  setContactSidebarVisible(visible: boolean): void;
  toggleTaskSidebar(): void;
  setSyncingFolder(name: string | null): void;
  useCurrentView(): string;
  getCurrentView(): string;
  openComposer(request: ComposerRequest): void;
  useOpenMenu<T>(select: (m: OpenMenu) => T): T;
  openMenu(kind: MenuKind, position: { x: number; y: number }, data: Record<string, unknown>): void;
  openThread(threadId: string): Promise<void>;
  openThreadWindow(thread: Pick<ThreadItem, 'id' | 'accountId' | 'subject'>): Promise<void>;
  isVipSender(accountId: string, address: string): Promise<boolean>;
  addVipSender(accountId: string, address: string, name: string | null): Promise<void>;
  removeVipSender(accountId: string, address: string): Promise<void>;
  kit: {
    Modal: ComponentType<{ isOpen: boolean; onClose(): void; title?: ReactNode; width?: string; renderHeader?: () => ReactNode; children?: ReactNode }>;
    PopupMenu: ComponentType<{ items: MenuEntry[]; position: { x: number; y: number }; onClose(): void }>;
    ErrorBoundary: ComponentType<{ name?: string; children?: ReactNode }>;
    ReadingPaneSkeleton: ComponentType;
  };
}

let installed: ViewFrame | null = null;

export function installViewFrame(frame: ViewFrame): void {
  installed = frame;
}

export function viewFrame(): ViewFrame {
  if (!installed) throw new Error('viewFrame: the window has not installed the views\' frame');
  return installed;
}
