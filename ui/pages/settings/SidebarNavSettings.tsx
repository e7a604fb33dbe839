// Order and visibility of the sidebar's navigation items.
import { ChevronDown, ChevronUp, RotateCcw } from 'lucide-react';

import { NAV_ITEMS } from '../../frame/stores/navItems';
import { useUiStore, type NavConfigEntry } from '../../frame/stores/uiStore';
import { Switch } from './blocks';
import { defaultNavList, isDefaultNavList, moveNavEntry, toggleNavEntry, workingNavList } from './sidebarNav';

const IDS = NAV_ITEMS.map((i) => i.id);

export function SidebarNavSettings() {
  const saved = useUiStore((s) => s.sidebarNavConfig);
  const setConfig = useUiStore((s) => s.setSidebarNavConfig);
  const list = workingNavList(saved, IDS);
  const drawn = list.filter((e) => IDS.includes(e.id));
  const store = (next: NavConfigEntry[]) => setConfig(next);

  return (
    <div className="space-y-1" data-sidebar-nav-settings="">
      {drawn.map((entry, index) => {
        const item = NAV_ITEMS.find((i) => i.id === entry.id)!;
        const Icon = item.icon;
        const isInbox = entry.id === 'inbox';
        return (
          <div key={entry.id} className="flex items-center gap-2" data-nav-row={entry.id}>
            <button
              type="button"
              title="Move up"
              aria-label={`Move up ${item.label}`}
              disabled={index === 0}
              onClick={() => store(moveNavEntry(list, entry.id, -1, IDS))}
              className="rounded p-0.5 text-text-tertiary hover:bg-bg-hover disabled:opacity-30"
            >
              <ChevronUp size={14} />
            </button>
            <button
              type="button"
              title="Move down"
              aria-label={`Move down ${item.label}`}
              disabled={index === drawn.length - 1}
              onClick={() => store(moveNavEntry(list, entry.id, 1, IDS))}
              className="rounded p-0.5 text-text-tertiary hover:bg-bg-hover disabled:opacity-30"
            >
              <ChevronDown size={14} />
            </button>
            <Icon size={15} className={entry.visible ? 'text-text-secondary' : 'text-text-tertiary opacity-50'} />
            <span className={`flex-1 text-sm ${entry.visible ? 'text-text-primary' : 'text-text-tertiary opacity-50'}`}>
              {item.label}
            </span>
            <Switch
              label={item.label}
              checked={entry.visible}
              disabled={isInbox}
              title={isInbox ? 'Inbox is always visible' : entry.visible ? 'Hide' : 'Show'}
              onToggle={() => store(toggleNavEntry(list, entry.id))}
            />
          </div>
        );
      })}
      {!isDefaultNavList(saved, IDS) && (
        <button
          type="button"
          onClick={() => store(defaultNavList(IDS))}
          className="mt-2 flex items-center gap-1.5 text-xs text-accent hover:underline"
        >
          <RotateCcw size={12} />
          Reset to defaults
        </button>
      )}
    </div>
  );
}
