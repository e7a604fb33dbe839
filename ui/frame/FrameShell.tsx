// Stand-ins for the title bar, sidebar and offline banner until their own
// modules replace them: enough to move between the routes.
import { NAV_ITEMS } from './stores/navItems';
import { navigateTo, useCurrentView } from './router/navigation';
import { useUiStore } from './stores/uiStore';

export function TitleBar() {
  return <div data-placeholder="TitleBar" className="h-9 shrink-0 border-b border-border-secondary bg-bg-primary" />;
}

export function OfflineBanner() {
  const online = useUiStore((s) => s.isOnline);
  if (online) return null;
  return <div className="bg-warning px-3 py-1 text-center text-xs text-white">Offline</div>;
}

const NOT_TARGETS = new Set(['smart-folders', 'labels']);

export function Sidebar({ collapsed }: { collapsed: boolean; onAddAccount: () => void }) {
  const view = useCurrentView();
  return (
    <nav
      data-placeholder="Sidebar"
      className={`glass-panel flex shrink-0 flex-col gap-0.5 overflow-y-auto bg-sidebar-bg p-2 ${collapsed ? 'w-14' : 'w-56'}`}
    >
      {NAV_ITEMS.filter((item) => !NOT_TARGETS.has(item.id)).map(({ id, label, icon: Icon }) => (
        <button
          key={id}
          type="button"
          data-nav={id}
          onClick={() => void navigateTo(id)}
          className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm text-sidebar-text hover:bg-sidebar-hover ${
            view === id ? 'bg-bg-selected text-accent' : ''
          }`}
        >
          <Icon size={16} />
          {!collapsed && <span>{label}</span>}
        </button>
      ))}
    </nav>
  );
}
