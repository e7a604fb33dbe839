// The settings page's tab ids, in the tab bar's order.
export const ALL_SETTINGS_TAB_IDS = [
  'general',
  'notifications',
  'composing',
  'mail-rules',
  'people',
  'accounts',
  'shortcuts',
  'ai',
  'about',
] as const;

export type SettingsTabId = (typeof ALL_SETTINGS_TAB_IDS)[number];

// A missing tab, or one no tab has, shows the General tab.
export function resolveTab(tab: string | undefined): SettingsTabId {
  return ALL_SETTINGS_TAB_IDS.find((id) => id === tab) ?? 'general';
}
