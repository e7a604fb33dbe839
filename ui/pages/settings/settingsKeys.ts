// Every settings key the settings page reads or writes, with the values it
// accepts and the value assumed when it is missing. The page's load, its
// controls and their tests all read this table, so each default lives here
// and nowhere else on the page.
import type { SettingsTabId } from './tabIds';

// Who writes a key: the page itself, the window's UI store setter, the page
// beside the UI store (the theme), or another editor's own store.
export type SettingWriter = 'page' | 'ui-store' | 'page-and-ui-store' | 'key-map' | 'global-shortcut';

export type SettingValues =
  | { kind: 'choice'; values: readonly string[] }
  | { kind: 'switch' }
  | { kind: 'categories'; values: readonly string[] }
  | { kind: 'text' }
  | { kind: 'json' };

export interface SettingKeyInfo {
  tab: SettingsTabId;
  values: SettingValues;
  // null: the key is simply absent by default (the reader builds its own
  // value, or there is none).
  defaultValue: string | null;
  secure: boolean;
  writer: SettingWriter;
}

export const ALL_CATEGORY_NAMES = ['Primary', 'Updates', 'Promotions', 'Social', 'Newsletters'] as const;
export const AUTO_ARCHIVE_CATEGORY_NAMES = ['Updates', 'Promotions', 'Social', 'Newsletters'] as const;

const choice = (...values: string[]): SettingValues => ({ kind: 'choice', values });
const SWITCH: SettingValues = { kind: 'switch' };
const TEXT: SettingValues = { kind: 'text' };

function key(
  tab: SettingsTabId,
  values: SettingValues,
  defaultValue: string | null,
  writer: SettingWriter = 'page',
  secure = false,
): SettingKeyInfo {
  return { tab, values, defaultValue, secure, writer };
}

export const SETTING_KEYS = {
  theme: key('general', choice('system', 'light', 'dark'), 'system', 'page-and-ui-store'),
  reading_pane_position: key('general', choice('right', 'bottom', 'hidden'), 'right', 'ui-store'),
  email_density: key('general', choice('compact', 'default', 'spacious'), 'default', 'ui-store'),
  font_size: key('general', choice('small', 'default', 'large', 'xlarge'), 'default', 'ui-store'),
  color_theme: key(
    'general',
    choice('indigo', 'rose', 'emerald', 'amber', 'sky', 'violet', 'orange', 'slate'),
    'indigo',
    'ui-store',
  ),
  inbox_view_mode: key('general', choice('unified', 'split'), 'unified', 'ui-store'),
  reduce_motion: key('general', choice('true', 'false'), 'false', 'ui-store'),
  sidebar_nav_config: key('general', { kind: 'json' }, null, 'ui-store'),
  block_remote_images: key('general', SWITCH, 'true'),
  phishing_detection_enabled: key('general', SWITCH, 'true'),
  phishing_sensitivity: key('general', choice('low', 'default', 'high'), 'default'),
  attachment_cache_max_mb: key('general', choice('100', '250', '500', '1000', '2000'), '500'),
  notifications_enabled: key('notifications', SWITCH, 'true'),
  smart_notifications: key('notifications', SWITCH, 'true'),
  notify_categories: key('notifications', { kind: 'categories', values: ALL_CATEGORY_NAMES }, 'Primary'),
  undo_send_delay_seconds: key('composing', choice('5', '10', '30'), '5'),
  send_and_archive: key('composing', choice('true', 'false'), 'false', 'ui-store'),
  default_reply_mode: key('composing', choice('reply', 'replyAll'), 'reply', 'ui-store'),
  mark_as_read_behavior: key('composing', choice('instant', '2s', 'manual'), 'instant', 'ui-store'),
  google_client_id: key('accounts', TEXT, null),
  google_client_secret: key('accounts', TEXT, null, 'page', true),
  sync_period_days: key('accounts', choice('30', '90', '180', '365'), '365'),
  custom_shortcuts: key('shortcuts', { kind: 'json' }, null, 'key-map'),
  global_compose_shortcut: key('shortcuts', TEXT, 'CmdOrCtrl+Shift+M', 'global-shortcut'),
  ai_provider: key('ai', choice('claude', 'openai', 'gemini', 'ollama', 'copilot'), 'claude'),
  claude_model: key('ai', TEXT, 'claude-haiku-4-5-20251001'),
  openai_model: key('ai', TEXT, 'gpt-4o-mini'),
  gemini_model: key('ai', TEXT, 'gemini-2.5-flash-preview-05-20'),
  copilot_model: key('ai', TEXT, 'openai/gpt-4o-mini'),
  ollama_server_url: key('ai', TEXT, 'http://localhost:11434'),
  ollama_model: key('ai', TEXT, 'llama3.2'),
  claude_api_key: key('ai', TEXT, null, 'page', true),
  openai_api_key: key('ai', TEXT, null, 'page', true),
  gemini_api_key: key('ai', TEXT, null, 'page', true),
  copilot_api_key: key('ai', TEXT, null, 'page', true),
  ai_enabled: key('ai', SWITCH, 'true'),
  ai_auto_categorize: key('ai', SWITCH, 'true'),
  ai_auto_summarize: key('ai', SWITCH, 'true'),
  ai_auto_draft_enabled: key('ai', SWITCH, 'true'),
  ai_writing_style_enabled: key('ai', SWITCH, 'true'),
  auto_archive_categories: key('ai', { kind: 'categories', values: AUTO_ARCHIVE_CATEGORY_NAMES }, ''),
} as const satisfies Record<string, SettingKeyInfo>;

export type SettingKey = keyof typeof SETTING_KEYS;

export const SECURE_KEYS = (Object.keys(SETTING_KEYS) as SettingKey[]).filter((k) => SETTING_KEYS[k].secure);
export type SecureKey = 'google_client_secret' | 'claude_api_key' | 'openai_api_key' | 'gemini_api_key' | 'copilot_api_key';

// A switch is on unless its stored value is exactly "false".
export function switchIsOn(stored: string | null): boolean {
  return stored !== 'false';
}

export function switchValue(on: boolean): 'true' | 'false' {
  return on ? 'true' : 'false';
}

// The value a choice control shows: the stored one when the key accepts it,
// else the key's default.
export function choiceValue(settingKey: SettingKey, stored: string | null): string {
  const info: SettingKeyInfo = SETTING_KEYS[settingKey];
  const fallback = info.defaultValue ?? '';
  if (info.values.kind !== 'choice') return stored ?? fallback;
  return stored !== null && info.values.values.includes(stored) ? stored : fallback;
}

// A free text key: the stored value when it is non-empty, else the default.
export function textValue(settingKey: SettingKey, stored: string | null): string {
  const info: SettingKeyInfo = SETTING_KEYS[settingKey];
  return stored !== null && stored !== '' ? stored : (info.defaultValue ?? '');
}

// A comma-joined set: pieces trimmed, empty ones dropped, names the key does
// not offer dropped, each name once. Missing or empty: null, so the caller
// keeps its initial set.
export function parseCategorySet(settingKey: SettingKey, stored: string | null): string[] | null {
  if (stored === null || stored === '') return null;
  const info: SettingKeyInfo = SETTING_KEYS[settingKey];
  const allowed = info.values.kind === 'categories' ? info.values.values : null;
  const names: string[] = [];
  for (const piece of stored.split(',')) {
    const name = piece.trim();
    if (name === '' || names.includes(name)) continue;
    if (allowed !== null && !allowed.includes(name)) continue;
    names.push(name);
  }
  return names;
}

// The set as a member is added or removed; members keep the order in which
// they entered it.
export function toggleCategory(set: readonly string[], name: string): string[] {
  return set.includes(name) ? set.filter((n) => n !== name) : [...set, name];
}

export function initialCategorySet(settingKey: SettingKey): string[] {
  return parseCategorySet(settingKey, SETTING_KEYS[settingKey].defaultValue) ?? [];
}
