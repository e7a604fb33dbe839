import { describe, expect, it } from 'vitest';

import { NAV_ITEMS } from '../../frame/stores/navItems';
import { COLOR_THEMES } from '../../frame/theme/colorThemes';
import { choiceValue, parseCategorySet, SETTING_KEYS, switchIsOn, toggleCategory } from './settingsKeys';
import { loadSettingsState, type SettingsLoadDeps } from './settingsLoad';
import { isDefaultNavList, moveNavEntry, toggleNavEntry, workingNavList } from './sidebarNav';
import { resolveTab } from './tabIds';

const IDS = NAV_ITEMS.map((i) => i.id);

describe('settings key table', () => {
  it.each([
    ['phishing_sensitivity', 'paranoid', 'default'],
    ['phishing_sensitivity', 'high', 'high'],
    ['phishing_sensitivity', null, 'default'],
    ['undo_send_delay_seconds', '7', '5'],
    ['undo_send_delay_seconds', '30', '30'],
    ['attachment_cache_max_mb', '', '500'],
    ['ai_provider', 'CLAUDE', 'claude'],
    ['ai_provider', 'ollama', 'ollama'],
    ['sync_period_days', '365 ', '365'],
    ['font_size', 'huge', 'default'],
  ] as const)('%s stored as %j shows %j', (key, stored, shown) => {
    expect(choiceValue(key, stored)).toBe(shown);
  });

  it.each([
    [null, true],
    ['false', false],
    ['FALSE', true],
    ['0', true],
    ['', true],
    ['true', true],
  ])('a switch stored as %j is on: %s', (stored, on) => {
    expect(switchIsOn(stored)).toBe(on);
  });

  it('offers exactly the accent colours the frame has', () => {
    const values = SETTING_KEYS.color_theme.values;
    expect(values.kind === 'choice' ? values.values : []).toEqual(COLOR_THEMES.map((t) => t.id));
  });

  it('marks the five secrets secure and nothing else', () => {
    const secure = Object.entries(SETTING_KEYS)
      .filter(([, v]) => v.secure)
      .map(([k]) => k);
    expect(secure.sort()).toEqual(['claude_api_key', 'copilot_api_key', 'gemini_api_key', 'google_client_secret', 'openai_api_key']);
  });
});

describe('category sets', () => {
  it.each([
    [' Updates ,, Social ', ['Updates', 'Social']],
    ['Updates,Updates', ['Updates']],
    ['Primary,Updates', ['Updates']],
    ['', null],
    [null, null],
  ])('auto-archive stored as %j reads as %j', (stored, set) => {
    expect(parseCategorySet('auto_archive_categories', stored)).toEqual(set);
  });

  it('keeps the order members entered the set', () => {
    let set = ['Primary'];
    set = toggleCategory(set, 'Social');
    set = toggleCategory(set, 'Updates');
    set = toggleCategory(set, 'Primary');
    expect(set.join(',')).toBe('Social,Updates');
    expect(toggleCategory(toggleCategory(set, 'Social'), 'Updates').join(',')).toBe('');
  });
});

describe('tab resolution', () => {
  it.each([
    [undefined, 'general'],
    ['unknown', 'general'],
    ['GENERAL', 'general'],
    ['mail-rules', 'mail-rules'],
    ['about', 'about'],
  ])('%j shows %j', (tab, shown) => {
    expect(resolveTab(tab)).toBe(shown);
  });
});

describe('sidebar list', () => {
  it('starts as every item, shown, and counts as the default', () => {
    expect(workingNavList(null, IDS)).toEqual(IDS.map((id) => ({ id, visible: true })));
    expect(isDefaultNavList(null, IDS)).toBe(true);
  });

  it('hiding spam leaves the default and keeps all fifteen entries', () => {
    const list = toggleNavEntry(workingNavList(null, IDS), 'spam');
    expect(list).toHaveLength(15);
    expect(list.find((e) => e.id === 'spam')?.visible).toBe(false);
    expect(isDefaultNavList(list, IDS)).toBe(false);
  });

  it('appends a missing item last, shown, and keeps an unknown entry', () => {
    const saved = [
      { id: 'gone', visible: true },
      ...IDS.filter((id) => id !== 'labels').map((id) => ({ id, visible: true })),
    ];
    const list = workingNavList(saved, IDS);
    expect(list.at(-1)).toEqual({ id: 'labels', visible: true });
    expect(list[0].id).toBe('gone');
  });

  it('never hides the inbox but moves it, past entries it does not draw', () => {
    const list = workingNavList([{ id: 'inbox', visible: true }, { id: 'gone', visible: true }], IDS);
    expect(toggleNavEntry(list, 'inbox')).toEqual(list);
    const moved = moveNavEntry(list, 'inbox', 1, IDS);
    expect(moved.slice(0, 3).map((e) => e.id)).toEqual(['starred', 'gone', 'inbox']);
    expect(moveNavEntry(list, 'inbox', -1, IDS)).toEqual(list);
  });

  it.each([
    ['same order, all shown', IDS.map((id) => ({ id, visible: true })), true],
    ['swapped', [IDS[1], IDS[0], ...IDS.slice(2)].map((id) => ({ id, visible: true })), false],
    ['one short', IDS.slice(1).map((id) => ({ id, visible: true })), false],
    ['empty', [], false],
  ])('a saved list %s is the default: %s', (_name, saved, isDefault) => {
    expect(isDefaultNavList(saved, IDS)).toBe(isDefault);
  });
});

function fakeDeps(stored: Record<string, string>, fail: Partial<Record<string, true>> = {}): SettingsLoadDeps & { asked: string[] } {
  const asked: string[] = [];
  return {
    asked,
    getSetting: async (key) => {
      asked.push(key);
      if (fail[key]) throw new Error(`read ${key} failed`);
      return stored[key] ?? null;
    },
    hasStoredValue: async (key) => {
      asked.push(`has:${key}`);
      if (fail[key]) throw new Error(`read ${key} failed`);
      return (stored[key] ?? '') !== '';
    },
    isAutostartEnabled: async () => {
      if (fail.autostart) throw new Error('no autostart');
      return true;
    },
    firstEnabledAccountId: () => 'acc-1',
    getVipSenders: async () => {
      if (fail.vip) throw new Error('no vips');
      return [{ email_address: 'vip@example.test', display_name: null }];
    },
    getCacheSizeBytes: async () => {
      if (fail.cache) throw new Error('no cache');
      return 3_250_000;
    },
  };
}

describe('settings load', () => {
  it('reads every value, only the presence of secrets, and the cache in MB', async () => {
    const state = await loadSettingsState(
      fakeDeps({
        notifications_enabled: 'no',
        block_remote_images: 'false',
        claude_api_key: 'sk-secret',
        notify_categories: 'Social, Primary',
        ollama_model: '',
      }),
    );
    expect(state.switches.notifications_enabled).toBe(true);
    expect(state.switches.block_remote_images).toBe(false);
    expect(state.secretStored).toMatchObject({ claude_api_key: true, openai_api_key: false });
    expect(JSON.stringify(state)).not.toContain('sk-secret');
    expect(state.notifyCategories).toEqual(['Social', 'Primary']);
    expect(state.values.ollama_model).toBe('llama3.2');
    expect(state.launchAtLogin).toBe(true);
    expect(state.vipSenders).toHaveLength(1);
    expect(state.cacheSizeMb).toBe(3.1);
  });

  it('asks for the secrets without reading them', async () => {
    const deps = fakeDeps({});
    await loadSettingsState(deps);
    for (const k of ['google_client_secret', 'claude_api_key', 'openai_api_key', 'gemini_api_key', 'copilot_api_key']) {
      expect(deps.asked).toContain(`has:${k}`);
      expect(deps.asked).not.toContain(k);
    }
  });

  it.each([
    ['block_remote_images', 'phishing_detection_enabled'],
    ['ai_provider', 'ai_enabled'],
    ['auto_archive_categories', 'smart_notifications'],
    ['attachment_cache_max_mb', null],
  ])('a failed read of %s ends the load there', async (failing, notAsked) => {
    const deps = fakeDeps({ notifications_enabled: 'false', attachment_cache_max_mb: '100' }, { [failing]: true });
    const state = await loadSettingsState(deps);
    expect(state.switches.notifications_enabled).toBe(false);
    if (notAsked !== null) expect(deps.asked).not.toContain(notAsked);
    expect(state.cacheSizeMb).toBeNull();
    expect(state.values.attachment_cache_max_mb).toBe('500');
  });

  it.each([['autostart'], ['vip'], ['cache']])('a failed %s read leaves its value and the load goes on', async (failing) => {
    const state = await loadSettingsState(fakeDeps({ attachment_cache_max_mb: '2000' }, { [failing]: true }));
    expect(state.values.attachment_cache_max_mb).toBe('2000');
    expect(state.launchAtLogin).toBe(failing !== 'autostart');
    expect(state.vipSenders).toHaveLength(failing === 'vip' ? 0 : 1);
    expect(state.cacheSizeMb).toBe(failing === 'cache' ? null : 3.1);
  });
});
