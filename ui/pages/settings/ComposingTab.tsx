// The Composing tab: sending and behaviour preferences, then the signature
// and template editors.
import { useUiStore, type MarkAsReadBehavior, type ReplyMode } from '../../frame/stores/uiStore';
import { SettingSelect, SettingsSection, ToggleRow } from './blocks';
import { useSettingsPage, writeSetting } from './settingsContext';
import { SignatureSettings } from './SignatureSettings';
import { TemplateSettings } from './TemplateSettings';

export function ComposingPreferences() {
  const { state, update } = useSettingsPage();
  const ui = useUiStore();
  return (
    <>
      <SettingsSection title="Sending">
        <SettingSelect
          label="Undo send delay"
          value={state.values.undo_send_delay_seconds}
          options={[
            ['5', '5 seconds'],
            ['10', '10 seconds'],
            ['30', '30 seconds'],
          ]}
          onChange={(v) => {
            update((s) => ({ ...s, values: { ...s.values, undo_send_delay_seconds: v } }));
            void writeSetting('undo_send_delay_seconds', v);
          }}
        />
        <ToggleRow
          label="Send and archive"
          description="Automatically archive threads after sending a reply"
          checked={ui.sendAndArchive}
          onToggle={() => ui.setSendAndArchive(!ui.sendAndArchive)}
        />
      </SettingsSection>
      <SettingsSection title="Behavior">
        <SettingSelect
          label="Default reply action"
          value={ui.defaultReplyMode}
          options={[
            ['reply', 'Reply'],
            ['replyAll', 'Reply All'],
          ]}
          onChange={(v) => ui.setDefaultReplyMode(v as ReplyMode)}
        />
        <SettingSelect
          label="Mark as read"
          value={ui.markAsReadBehavior}
          options={[
            ['instant', 'Instantly'],
            ['2s', 'After 2 seconds'],
            ['manual', 'Manually'],
          ]}
          onChange={(v) => ui.setMarkAsReadBehavior(v as MarkAsReadBehavior)}
        />
      </SettingsSection>
    </>
  );
}

export function ComposingTab() {
  return (
    <>
      <ComposingPreferences />
      <SignatureSettings />
      <TemplateSettings />
    </>
  );
}
