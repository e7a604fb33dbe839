// The Notifications tab: the two switches, the category filter and the VIP
// senders of the first switched-on account.
import { useState } from 'react';

import { Button, TextField } from '../../frame/kit';
import { addVipSender, removeVipSender } from '../../frame/notifications/vipSenders';
import { SettingControlRow, SettingsSection, ToggleRow } from './blocks';
import { useSettingsPage, writeSetting } from './settingsContext';
import { ALL_CATEGORY_NAMES, switchValue, toggleCategory } from './settingsKeys';
import type { SettingsPageState, VipEntry } from './settingsLoad';

// Only the Gmail synchronisation announces new mail; an IMAP user is told so
// here rather than left waiting for alerts that never come.
export const HOSTED_ONLY = 'New mail is announced for Gmail accounts only; IMAP accounts show no desktop notifications.';

function VipSenders() {
  const { state, update } = useSettingsPage();
  const [draft, setDraft] = useState('');
  const accountId = state.vipAccountId;
  const trimmed = draft.trim();

  const add = async () => {
    if (accountId === null || trimmed === '') return;
    try {
      await addVipSender(accountId, trimmed);
    } catch {
      return;
    }
    const address = trimmed.toLowerCase();
    update((s) =>
      s.vipSenders.some((v) => v.email_address === address)
        ? s
        : { ...s, vipSenders: [...s.vipSenders, { email_address: address, display_name: null }] },
    );
    setDraft('');
  };
  const remove = async (vip: VipEntry) => {
    if (accountId === null) return;
    try {
      await removeVipSender(accountId, vip.email_address);
    } catch {
      return;
    }
    update((s) => ({ ...s, vipSenders: s.vipSenders.filter((v) => v.email_address !== vip.email_address) }));
  };

  return (
    <SettingsSection title="VIP Senders">
      <p className="text-xs text-text-tertiary">These senders always trigger notifications regardless of category</p>
      {state.vipSenders.map((vip) => (
        <div key={vip.email_address} className="flex items-center justify-between" data-vip-row={vip.email_address}>
          <span className="text-sm text-text-primary">
            {vip.display_name ? `${vip.display_name} (${vip.email_address})` : vip.email_address}
          </span>
          <Button variant="ghost" size="xs" onClick={() => void remove(vip)}>
            Remove
          </Button>
        </div>
      ))}
      <div className="flex items-center gap-2">
        <TextField
          className="flex-1"
          type="email"
          aria-label="VIP sender address"
          placeholder="boss@example.com"
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void add();
          }}
        />
        <Button variant="primary" disabled={trimmed === ''} onClick={() => void add()}>
          Add
        </Button>
      </div>
    </SettingsSection>
  );
}

export function NotificationsTab() {
  const { state, update } = useSettingsPage();
  const flip = (key: 'notifications_enabled' | 'smart_notifications') => {
    const next = !state.switches[key];
    update((s) => ({ ...s, switches: { ...s.switches, [key]: next } }));
    void writeSetting(key, switchValue(next));
  };
  const toggleChip = (name: string) => {
    const next = toggleCategory(state.notifyCategories, name);
    update((s: SettingsPageState) => ({ ...s, notifyCategories: next }));
    void writeSetting('notify_categories', next.join(','));
  };
  const smart = state.switches.smart_notifications;
  return (
    <>
      <SettingsSection title="Notifications">
        <ToggleRow
          label="Enable notifications"
          description={HOSTED_ONLY}
          checked={state.switches.notifications_enabled}
          onToggle={() => flip('notifications_enabled')}
        />
        <ToggleRow
          label="Smart notifications"
          description="Only notify for selected categories and VIP senders"
          checked={smart}
          onToggle={() => flip('smart_notifications')}
        />
      </SettingsSection>
      {smart && (
        <>
          <SettingsSection title="Category Filters">
            <SettingControlRow label="Notify for categories">
              <div className="flex flex-wrap gap-1.5">
                {ALL_CATEGORY_NAMES.map((name) => {
                  const selected = state.notifyCategories.includes(name);
                  return (
                    <button
                      key={name}
                      type="button"
                      aria-pressed={selected}
                      onClick={() => toggleChip(name)}
                      className={`rounded-full px-2.5 py-1 text-xs ${selected ? 'bg-accent text-white' : 'bg-bg-tertiary text-text-secondary'}`}
                    >
                      {name}
                    </button>
                  );
                })}
              </div>
            </SettingControlRow>
          </SettingsSection>
          <VipSenders />
        </>
      )}
    </>
  );
}
