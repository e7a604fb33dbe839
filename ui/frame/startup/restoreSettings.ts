// Reads the interface preferences back into the UI store at start-up. Each
// key has its own accepted values; anything else, and a missing key, leaves
// the store's default in place.
import { isColorThemeId } from '../theme/colorThemes';
import type { NavConfigEntry, UiState } from '../stores/uiStore';

type Setters = Pick<
  UiState,
  | 'setTheme'
  | 'setSidebarCollapsed'
  | 'setContactSidebarVisible'
  | 'setReadingPanePosition'
  | 'setReadFilter'
  | 'setEmailListWidth'
  | 'setEmailDensity'
  | 'setDefaultReplyMode'
  | 'setMarkAsReadBehavior'
  | 'setSendAndArchive'
  | 'setFontScale'
  | 'setColorTheme'
  | 'setInboxViewMode'
  | 'setReduceMotion'
  | 'setTaskSidebarVisible'
  | 'restoreSidebarNavConfig'
>;

interface Rule {
  key: string;
  // Applies the value when it is accepted; ignores it otherwise.
  apply(value: string, store: Setters): void;
}

function oneOf<T extends string>(key: string, accepted: readonly T[], set: (store: Setters, value: T) => void): Rule {
  return {
    key,
    apply: (value, store) => {
      if ((accepted as readonly string[]).includes(value)) set(store, value as T);
    },
  };
}

function only(key: string, accepted: string, set: (store: Setters) => void): Rule {
  return { key, apply: (value, store) => value === accepted && set(store) };
}

// A whole decimal number from 240 to 800; "320px" or "3e2" are not widths.
export function parseEmailListWidth(value: string): number | null {
  if (!/^\s*[+-]?\d+\s*$/.test(value)) return null;
  const width = Number.parseInt(value, 10);
  return width >= 240 && width <= 800 ? width : null;
}

// Entries that are not {id: text, visible: boolean} are dropped, so one bad
// entry cannot break the sidebar's every render.
export function parseSidebarNavConfig(value: string): NavConfigEntry[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return null;
  return parsed.flatMap((entry): NavConfigEntry[] =>
    entry && typeof entry === 'object' && typeof entry.id === 'string' && typeof entry.visible === 'boolean'
      ? [{ id: entry.id, visible: entry.visible }]
      : [],
  );
}

// In the order they are read.
export const UI_SETTING_RULES: readonly Rule[] = [
  oneOf('theme', ['light', 'dark', 'system'] as const, (s, v) => s.setTheme(v)),
  only('sidebar_collapsed', 'true', (s) => s.setSidebarCollapsed(true)),
  only('contact_sidebar_visible', 'false', (s) => s.setContactSidebarVisible(false)),
  oneOf('reading_pane_position', ['right', 'bottom', 'hidden'] as const, (s, v) => s.setReadingPanePosition(v)),
  oneOf('read_filter', ['all', 'read', 'unread'] as const, (s, v) => s.setReadFilter(v)),
  {
    key: 'email_list_width',
    apply: (value, store) => {
      const width = parseEmailListWidth(value);
      if (width !== null) store.setEmailListWidth(width);
    },
  },
  oneOf('email_density', ['compact', 'default', 'spacious'] as const, (s, v) => s.setEmailDensity(v)),
  oneOf('default_reply_mode', ['reply', 'replyAll'] as const, (s, v) => s.setDefaultReplyMode(v)),
  oneOf('mark_as_read_behavior', ['instant', '2s', 'manual'] as const, (s, v) => s.setMarkAsReadBehavior(v)),
  only('send_and_archive', 'true', (s) => s.setSendAndArchive(true)),
  oneOf('font_size', ['small', 'default', 'large', 'xlarge'] as const, (s, v) => s.setFontScale(v)),
  { key: 'color_theme', apply: (value, store) => isColorThemeId(value) && store.setColorTheme(value) },
  oneOf('inbox_view_mode', ['unified', 'split'] as const, (s, v) => s.setInboxViewMode(v)),
  only('reduce_motion', 'true', (s) => s.setReduceMotion(true)),
  only('task_sidebar_visible', 'true', (s) => s.setTaskSidebarVisible(true)),
  {
    key: 'sidebar_nav_config',
    apply: (value, store) => {
      const config = parseSidebarNavConfig(value);
      if (config !== null) store.restoreSidebarNavConfig(config);
    },
  },
];

// One key at a time, each read awaited, in the table's order.
export async function restoreUiSettings(
  getSetting: (key: string) => Promise<string | null>,
  store: Setters,
): Promise<void> {
  for (const rule of UI_SETTING_RULES) {
    const value = await getSetting(rule.key);
    if (value !== null) rule.apply(value, store);
  }
}
