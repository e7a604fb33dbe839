// Interface preferences and page-wide flags of one window.
import { create } from 'zustand';

import type { FontScale, ThemeMode } from '../theme/applyTheme';
import { persistSetting } from './persist';

export type ReadingPanePosition = 'right' | 'bottom' | 'hidden';
export type ReadFilter = 'all' | 'read' | 'unread';
export type EmailDensity = 'compact' | 'default' | 'spacious';
export type ReplyMode = 'reply' | 'replyAll';
export type MarkAsReadBehavior = 'instant' | '2s' | 'manual';
export type InboxViewMode = 'unified' | 'split';

export interface NavConfigEntry {
  id: string;
  visible: boolean;
}

export interface UiState {
  theme: ThemeMode;
  sidebarCollapsed: boolean;
  contactSidebarVisible: boolean;
  readingPanePosition: ReadingPanePosition;
  readFilter: ReadFilter;
  emailListWidth: number;
  emailDensity: EmailDensity;
  defaultReplyMode: ReplyMode;
  markAsReadBehavior: MarkAsReadBehavior;
  fontScale: FontScale;
  colorTheme: string;
  sendAndArchive: boolean;
  inboxViewMode: InboxViewMode;
  taskSidebarVisible: boolean;
  sidebarNavConfig: NavConfigEntry[] | null;
  reduceMotion: boolean;
  isOnline: boolean;
  pendingOpsCount: number;
  isSyncingFolder: string | null;

  setTheme(theme: ThemeMode): void;
  toggleSidebar(): void;
  setSidebarCollapsed(collapsed: boolean): void;
  toggleContactSidebar(): void;
  setContactSidebarVisible(visible: boolean): void;
  setReadingPanePosition(position: ReadingPanePosition): void;
  setReadFilter(filter: ReadFilter): void;
  setEmailListWidth(width: number): void;
  setEmailDensity(density: EmailDensity): void;
  setDefaultReplyMode(mode: ReplyMode): void;
  setMarkAsReadBehavior(behavior: MarkAsReadBehavior): void;
  setFontScale(scale: FontScale): void;
  setColorTheme(id: string): void;
  setSendAndArchive(on: boolean): void;
  setInboxViewMode(mode: InboxViewMode): void;
  toggleTaskSidebar(): void;
  setTaskSidebarVisible(visible: boolean): void;
  setSidebarNavConfig(config: NavConfigEntry[] | null): void;
  restoreSidebarNavConfig(config: NavConfigEntry[] | null): void;
  setReduceMotion(on: boolean): void;
  setOnline(online: boolean): void;
  setPendingOpsCount(count: number): void;
  setSyncingFolder(view: string | null): void;
}

const flag = (on: boolean) => (on ? 'true' : 'false');

export const useUiStore = create<UiState>()((set, get) => ({
  theme: 'system',
  sidebarCollapsed: false,
  contactSidebarVisible: true,
  readingPanePosition: 'right',
  readFilter: 'all',
  emailListWidth: 320,
  emailDensity: 'default',
  defaultReplyMode: 'reply',
  markAsReadBehavior: 'instant',
  fontScale: 'default',
  colorTheme: 'indigo',
  sendAndArchive: false,
  inboxViewMode: 'unified',
  taskSidebarVisible: false,
  sidebarNavConfig: null,
  reduceMotion: false,
  isOnline: true,
  pendingOpsCount: 0,
  isSyncingFolder: null,

  // The settings page stores "theme" itself, waiting for the write.
  setTheme: (theme) => set({ theme }),
  toggleSidebar: () => {
    const next = !get().sidebarCollapsed;
    persistSetting('sidebar_collapsed', flag(next));
    set({ sidebarCollapsed: next });
  },
  setSidebarCollapsed: (sidebarCollapsed) => set({ sidebarCollapsed }),
  toggleContactSidebar: () => {
    const next = !get().contactSidebarVisible;
    persistSetting('contact_sidebar_visible', flag(next));
    set({ contactSidebarVisible: next });
  },
  setContactSidebarVisible: (contactSidebarVisible) => set({ contactSidebarVisible }),
  setReadingPanePosition: (readingPanePosition) => {
    persistSetting('reading_pane_position', readingPanePosition);
    set({ readingPanePosition });
  },
  setReadFilter: (readFilter) => {
    persistSetting('read_filter', readFilter);
    set({ readFilter });
  },
  setEmailListWidth: (emailListWidth) => {
    persistSetting('email_list_width', String(emailListWidth));
    set({ emailListWidth });
  },
  setEmailDensity: (emailDensity) => {
    persistSetting('email_density', emailDensity);
    set({ emailDensity });
  },
  setDefaultReplyMode: (defaultReplyMode) => {
    persistSetting('default_reply_mode', defaultReplyMode);
    set({ defaultReplyMode });
  },
  setMarkAsReadBehavior: (markAsReadBehavior) => {
    persistSetting('mark_as_read_behavior', markAsReadBehavior);
    set({ markAsReadBehavior });
  },
  setFontScale: (fontScale) => {
    persistSetting('font_size', fontScale);
    set({ fontScale });
  },
  setColorTheme: (colorTheme) => {
    persistSetting('color_theme', colorTheme);
    set({ colorTheme });
  },
  setSendAndArchive: (sendAndArchive) => {
    persistSetting('send_and_archive', flag(sendAndArchive));
    set({ sendAndArchive });
  },
  setInboxViewMode: (inboxViewMode) => {
    persistSetting('inbox_view_mode', inboxViewMode);
    set({ inboxViewMode });
  },
  toggleTaskSidebar: () => {
    const next = !get().taskSidebarVisible;
    persistSetting('task_sidebar_visible', flag(next));
    set({ taskSidebarVisible: next });
  },
  setTaskSidebarVisible: (taskSidebarVisible) => set({ taskSidebarVisible }),
  setSidebarNavConfig: (sidebarNavConfig) => {
    persistSetting('sidebar_nav_config', JSON.stringify(sidebarNavConfig));
    set({ sidebarNavConfig });
  },
  restoreSidebarNavConfig: (sidebarNavConfig) => set({ sidebarNavConfig }),
  setReduceMotion: (reduceMotion) => {
    persistSetting('reduce_motion', flag(reduceMotion));
    set({ reduceMotion });
  },
  setOnline: (isOnline) => set({ isOnline }),
  setPendingOpsCount: (pendingOpsCount) => set({ pendingOpsCount }),
  setSyncingFolder: (isSyncingFolder) => set({ isSyncingFolder }),
}));
