// The General tab: appearance, sidebar, start-up, privacy and storage.
import { Check } from 'lucide-react';
import { useState } from 'react';

import { Button } from '../../frame/kit';
import { useUiStore } from '../../frame/stores/uiStore';
import { COLOR_THEMES } from '../../frame/theme/colorThemes';
import { disable as disableAutostart, enable as enableAutostart } from '../../shell/autostart';
import { clearAllCache } from '../../store/attachmentCache';
import { setSetting } from '../../store/settings';
import type { FontScale, ThemeMode } from '../../frame/theme/applyTheme';
import type { EmailDensity, InboxViewMode, ReadingPanePosition } from '../../frame/stores/uiStore';
import { SettingControlRow, SettingSelect, SettingsSection, ToggleRow } from './blocks';
import { useSettingsPage, writeSetting } from './settingsContext';
import { switchValue } from './settingsKeys';
import { SidebarNavSettings } from './SidebarNavSettings';

function Appearance() {
  const ui = useUiStore();
  return (
    <SettingsSection title="Appearance">
      <SettingSelect
        label="Theme"
        value={ui.theme}
        options={[
          ['system', 'System'],
          ['light', 'Light'],
          ['dark', 'Dark'],
        ]}
        onChange={(v) => {
          ui.setTheme(v as ThemeMode);
          void setSetting('theme', v).catch(() => {});
        }}
      />
      <SettingSelect
        label="Reading pane"
        value={ui.readingPanePosition}
        options={[
          ['right', 'Right'],
          ['bottom', 'Bottom'],
          ['hidden', 'Off'],
        ]}
        onChange={(v) => ui.setReadingPanePosition(v as ReadingPanePosition)}
      />
      <SettingSelect
        label="Email density"
        value={ui.emailDensity}
        options={[
          ['compact', 'Compact'],
          ['default', 'Default'],
          ['spacious', 'Spacious'],
        ]}
        onChange={(v) => ui.setEmailDensity(v as EmailDensity)}
      />
      <SettingSelect
        label="Font size"
        value={ui.fontScale}
        options={[
          ['small', 'Small'],
          ['default', 'Default'],
          ['large', 'Large'],
          ['xlarge', 'Extra Large'],
        ]}
        onChange={(v) => ui.setFontScale(v as FontScale)}
      />
      <SettingControlRow label="Accent color">
        <div className="flex items-center gap-2" role="radiogroup" aria-label="Accent color">
          {COLOR_THEMES.map((t) => {
            const current = t.id === ui.colorTheme;
            return (
              <button
                key={t.id}
                type="button"
                role="radio"
                aria-checked={current}
                title={t.name}
                aria-label={t.name}
                onClick={() => ui.setColorTheme(t.id)}
                style={{ backgroundColor: t.swatch, ...(current ? { boxShadow: `0 0 0 2px var(--color-bg-primary), 0 0 0 4px ${t.swatch}` } : {}) }}
                className={`flex items-center justify-center rounded-full text-white ${current ? 'h-7 w-7' : 'h-5 w-5'}`}
              >
                {current && <Check size={14} />}
              </button>
            );
          })}
        </div>
      </SettingControlRow>
      <SettingSelect
        label="Inbox view mode"
        value={ui.inboxViewMode}
        options={[
          ['unified', 'Unified'],
          ['split', 'Split (Categories)'],
        ]}
        onChange={(v) => ui.setInboxViewMode(v as InboxViewMode)}
      />
      <ToggleRow
        label="Reduce motion"
        description="Disable animated background effects (fixes flickering on some GPUs)"
        checked={ui.reduceMotion}
        onToggle={() => ui.setReduceMotion(!ui.reduceMotion)}
      />
    </SettingsSection>
  );
}

function Startup() {
  const { state, update } = useSettingsPage();
  const [busy, setBusy] = useState(false);
  const toggle = async () => {
    if (busy) return;
    setBusy(true);
    const turnOn = !state.launchAtLogin;
    try {
      if (turnOn) await enableAutostart();
      else await disableAutostart();
      update((s) => ({ ...s, launchAtLogin: turnOn }));
    } catch (error) {
      console.error('Failed to toggle autostart:', error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingsSection title="Startup">
      <ToggleRow
        label="Launch at login"
        description="Start Orvalix automatically when you log in (minimized to tray)"
        checked={state.launchAtLogin}
        onToggle={() => void toggle()}
      />
    </SettingsSection>
  );
}

// "Phishing link detection" is not offered: nothing scans links yet, and a
// switch for a protection that does not exist would mislead. Its keys and
// their stored values stay as they are.
function Privacy() {
  const { state, update } = useSettingsPage();
  const on = state.switches.block_remote_images;
  return (
    <SettingsSection title="Privacy & Security">
      <ToggleRow
        label="Block remote images"
        description="Hides tracking pixels and remote images until you choose to load them"
        checked={on}
        onToggle={() => {
          update((s) => ({ ...s, switches: { ...s.switches, block_remote_images: !on } }));
          void writeSetting('block_remote_images', switchValue(!on));
        }}
      />
    </SettingsSection>
  );
}

function Storage() {
  const { state, update } = useSettingsPage();
  const [clearing, setClearing] = useState(false);
  const clear = async () => {
    setClearing(true);
    try {
      await clearAllCache();
      update((s) => ({ ...s, cacheSizeMb: 0 }));
    } catch (error) {
      console.error('Failed to clear cache:', error);
    } finally {
      setClearing(false);
    }
  };
  return (
    <SettingsSection title="Storage">
      <SettingControlRow label="Attachment cache">
        <div className="flex items-center gap-3">
          <span className="text-xs text-text-tertiary" data-cache-size="">
            {state.cacheSizeMb === null ? 'Calculating...' : `${state.cacheSizeMb} MB used`}
          </span>
          <Button variant="secondary" disabled={clearing} onClick={() => void clear()}>
            {clearing ? 'Clearing...' : 'Clear Cache'}
          </Button>
        </div>
      </SettingControlRow>
      <SettingSelect
        label="Max cache size"
        value={state.values.attachment_cache_max_mb}
        options={[
          ['100', '100 MB'],
          ['250', '250 MB'],
          ['500', '500 MB'],
          ['1000', '1 GB'],
          ['2000', '2 GB'],
        ]}
        onChange={(v) => {
          update((s) => ({ ...s, values: { ...s.values, attachment_cache_max_mb: v } }));
          void writeSetting('attachment_cache_max_mb', v);
        }}
      />
    </SettingsSection>
  );
}

export function GeneralTab() {
  return (
    <>
      <Appearance />
      <SettingsSection title="Sidebar">
        <SidebarNavSettings />
      </SettingsSection>
      <Startup />
      <Privacy />
      <Storage />
    </>
  );
}
