// The one page on which every setting is seen and changed.
import { useParams } from '@tanstack/react-router';
import {
  Bell,
  Filter,
  Info,
  Keyboard,
  PenLine,
  Settings,
  Sparkles,
  UserCircle,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useMemo, useState, type ComponentType } from 'react';

import { openSettings } from '../../frame/router/navigation';
import { PageHeader } from '../PageHeader';
import { AboutTab } from './about/AboutSettings';
import { AccountsSettings } from './accounts/AccountsSettings';
import { AiSettings } from './ai/AiSettings';
import { ComposingTab } from './ComposingTab';
import { GeneralTab } from './GeneralTab';
import { NotificationsTab } from './NotificationsTab';
import { PeopleTab } from './people/PeopleTab';
import { MailRulesTab } from './rules/MailRulesTab';
import { realSettingsLoadDeps } from './settingsData';
import { SettingsStateContext, type SettingsPageApi } from './settingsContext';
import { initialSettingsState, loadSettingsState, mergeLoadedState, type SettingsLoadDeps, type SettingsPageState } from './settingsLoad';
import { ShortcutSettings } from './shortcuts/ShortcutSettings';
import { resolveTab, type SettingsTabId } from './tabIds';

export interface SettingsTab {
  id: SettingsTabId;
  label: string;
  icon: LucideIcon;
}

export const SETTINGS_TABS: readonly SettingsTab[] = [
  { id: 'general', label: 'General', icon: Settings },
  { id: 'notifications', label: 'Notifications', icon: Bell },
  { id: 'composing', label: 'Composing', icon: PenLine },
  { id: 'mail-rules', label: 'Mail Rules', icon: Filter },
  { id: 'people', label: 'People', icon: Users },
  { id: 'accounts', label: 'Accounts', icon: UserCircle },
  { id: 'shortcuts', label: 'Shortcuts', icon: Keyboard },
  { id: 'ai', label: 'AI', icon: Sparkles },
  { id: 'about', label: 'About', icon: Info },
];

// The sections of each tab, under the tab's heading.
const TAB_CONTENT: Record<SettingsTabId, ComponentType> = {
  general: GeneralTab,
  notifications: NotificationsTab,
  composing: ComposingTab,
  'mail-rules': MailRulesTab,
  people: PeopleTab,
  accounts: AccountsSettings,
  shortcuts: ShortcutSettings,
  ai: AiSettings,
  about: AboutTab,
};

export interface SettingsViewProps {
  tab: string | undefined;
  loadDeps?: SettingsLoadDeps;
}

// Every tab stays mounted while the page is shown, the hidden ones out of
// sight, so an editor's unsaved text survives a change of tab.
export function SettingsView({ tab, loadDeps = realSettingsLoadDeps }: SettingsViewProps) {
  const current = resolveTab(tab);
  const [state, setState] = useState<SettingsPageState>(initialSettingsState);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    let live = true;
    let before = initialSettingsState();
    const arrive = (next: SettingsPageState) => {
      if (!live) return;
      const previous = before;
      before = next;
      setState((current) => mergeLoadedState(previous, current, next));
    };
    void loadSettingsState(loadDeps, arrive).then((final) => {
      arrive(final);
      if (live) setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [loadDeps]);
  const api = useMemo<SettingsPageApi>(() => ({ state, update: (change) => setState((s) => change(s)) }), [state]);

  return (
    <SettingsStateContext.Provider value={api}>
      <div className="flex h-full flex-1 flex-col overflow-hidden" data-page="SettingsPage" data-loaded={loaded ? "" : undefined}>
        <PageHeader title="Settings" />
        <div className="flex flex-1 overflow-hidden">
          <nav className="w-48 shrink-0 space-y-0.5 overflow-y-auto border-r border-border-primary p-2" aria-label="Settings tabs">
            {SETTINGS_TABS.map((t) => {
              const selected = t.id === current;
              const Icon = t.icon;
              return (
                <button
                  key={t.id}
                  type="button"
                  aria-current={selected ? 'page' : undefined}
                  data-settings-tab={t.id}
                  onClick={() => void openSettings(t.id)}
                  className={`flex w-full items-center gap-2 rounded-md px-3 py-1.5 text-left text-sm ${
                    selected ? 'bg-accent-light font-medium text-accent' : 'text-text-secondary hover:bg-bg-hover'
                  }`}
                >
                  <Icon size={15} />
                  {t.label}
                </button>
              );
            })}
          </nav>
          <main className="flex-1 overflow-y-auto">
            {SETTINGS_TABS.map((t) => {
              const Content = TAB_CONTENT[t.id];
              return (
                <div key={t.id} hidden={t.id !== current} data-settings-content={t.id} className="max-w-2xl px-8 py-6">
                  <h2 className="mb-6 text-lg font-semibold text-text-primary">{t.label}</h2>
                  <Content />
                </div>
              );
            })}
          </main>
        </div>
      </div>
    </SettingsStateContext.Provider>
  );
}

export function SettingsPage() {
  const params = useParams({ strict: false }) as { tab?: string };
  return <SettingsView tab={params.tab} />;
}
