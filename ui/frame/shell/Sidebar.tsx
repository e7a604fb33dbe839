// The collapsible sidebar: accounts, compose, navigation, smart folders,
// labels, settings and the pending-changes footer.
import { useDroppable } from '@dnd-kit/core';
import { ChevronsLeft, ChevronsRight, CircleHelp, Columns2, Loader2, Pencil, Plus, Settings, Tag } from 'lucide-react';
import { useEffect, useMemo, useState, type KeyboardEvent, type MouseEvent } from 'react';

import { useAccountStore } from '../../store/accountStore';
import { useLabelStore } from '../../store/labelStore';
import type { LabelItem } from '../../store/labels';
import { useSmartFolderStore } from '../../store/smartFolderStore';
import { openComposerFromOutside } from '../desktop/composerOpener';
import { engines } from '../engines';
import { InputDialog } from '../kit/InputDialog';
import { navigateTo, useCurrentCategory, useCurrentView } from '../router/navigation';
import { SMART_FOLDER_PREFIX } from '../router/search';
import { useContextMenuStore } from '../stores/contextMenuStore';
import { INBOX_CATEGORIES } from '../stores/navItems';
import { useTaskStore } from '../stores/taskStore';
import { useUiStore } from '../stores/uiStore';
import { AccountSwitcher } from './AccountSwitcher';
import { debounce, resolveNavLayout, SIDEBAR_COLLAPSED_PX, SIDEBAR_OPEN_PX, SYNC_DONE_DEBOUNCE_MS, VISIBLE_LABELS } from './navEntries';
import { PendingChangesFooter } from './PendingChangesFooter';
import { smartFolderIcon } from './smartFolderIcons';

const row = 'flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm text-sidebar-text transition-colors hover:bg-sidebar-hover';
const activeRow = 'bg-bg-selected text-accent';

// Loads the account's labels and smart folders, and again after each burst
// of synchronisations, which also ends a manual folder sync's spinner.
function useSidebarData(activeId: string | null): void {
  useEffect(() => {
    if (activeId) void useLabelStore.getState().loadLabels(activeId);
    else useLabelStore.getState().clearLabels();
    const folders = useSmartFolderStore.getState();
    void folders.loadFolders(activeId).then(() => useSmartFolderStore.getState().refreshUnreadCounts(activeId));
  }, [activeId]);

  useEffect(() => {
    const reload = debounce(() => {
      const id = useAccountStore.getState().activeAccountId;
      if (id) void useLabelStore.getState().loadLabels(id);
      void useSmartFolderStore.getState().refreshUnreadCounts(id);
      useUiStore.getState().setSyncingFolder(null);
    }, SYNC_DONE_DEBOUNCE_MS);
    const onDone = () => reload.trigger();
    window.addEventListener('tamsel-sync-done', onDone);
    return () => {
      window.removeEventListener('tamsel-sync-done', onDone);
      reload.cancel();
    };
  }, []);
}

// Threads dragged onto an entry; the drop itself belongs to the mail views.
function useDropHighlight(targetId: string) {
  const { isOver, setNodeRef } = useDroppable({ id: targetId });
  return {
    over: isOver,
    props: { 'data-drop-target': targetId, 'data-drop-over': isOver ? 'true' : undefined, ref: setNodeRef },
  };
}

function activate(run: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      e.stopPropagation();
      run();
    }
  };
}

function NavEntry({ id, label, Icon, collapsed, active, onClick, children }: {
  id: string;
  label: string;
  Icon: React.ComponentType<{ size?: number; className?: string }>;
  collapsed: boolean;
  active: boolean;
  onClick: () => void;
  children?: React.ReactNode;
}) {
  const syncing = useUiStore((s) => s.isSyncingFolder === id);
  const drop = useDropHighlight(id);
  const openMenu = (e: MouseEvent) => {
    e.preventDefault();
    useContextMenuStore.getState().openMenu('sidebarNav', { x: e.clientX, y: e.clientY }, { navId: id });
  };
  return (
    <button
      type="button"
      data-nav={id}
      title={collapsed ? label : undefined}
      aria-current={active ? 'page' : undefined}
      onClick={onClick}
      onContextMenu={openMenu}
      {...drop.props}
      className={`${row} ${active ? activeRow : ''} ${drop.over ? 'ring-2 ring-accent' : ''} ${collapsed ? 'justify-center' : ''}`}
    >
      {syncing ? <Loader2 size={16} className="animate-spin" /> : <Icon size={16} />}
      {!collapsed && <span className="flex-1 truncate">{label}</span>}
      {children}
    </button>
  );
}

function LabelRow({ label, collapsed, active, onEdit }: { label: LabelItem; collapsed: boolean; active: boolean; onEdit: () => void }) {
  const drop = useDropHighlight(label.id);
  const activeId = useAccountStore((s) => s.activeAccountId);
  const openMenu = (e: MouseEvent) => {
    e.preventDefault();
    useContextMenuStore.getState().openMenu('sidebarLabel', { x: e.clientX, y: e.clientY }, {
      labelId: label.id,
      onEdit,
      onDelete: () => {
        if (activeId) void useLabelStore.getState().deleteLabel(activeId, label.id).catch(() => {});
      },
    });
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-label={label.id}
      title={collapsed ? label.name : undefined}
      onClick={() => void navigateTo(label.id)}
      onKeyDown={activate(() => void navigateTo(label.id))}
      onContextMenu={openMenu}
      {...drop.props}
      className={`group ${row} cursor-pointer ${active ? activeRow : ''} ${drop.over ? 'ring-2 ring-accent' : ''} ${collapsed ? 'justify-center' : ''}`}
    >
      {collapsed ? (
        label.colorBg ? (
          <span className="flex h-7 w-7 items-center justify-center rounded text-xs font-semibold" style={{ background: label.colorBg, color: label.colorFg ?? '#ffffff' }}>
            {label.name.charAt(0).toUpperCase()}
          </span>
        ) : (
          <Tag size={16} />
        )
      ) : (
        <>
          {label.colorBg ? <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: label.colorBg }} /> : <Tag size={14} />}
          <span className="flex-1 truncate">{label.name}</span>
          <span
            role="button"
            tabIndex={0}
            title="Edit label"
            onClick={(e) => {
              e.stopPropagation();
              onEdit();
            }}
            onKeyDown={activate(onEdit)}
            className="hidden rounded p-0.5 hover:bg-bg-hover group-hover:block"
          >
            <Pencil size={12} />
          </span>
        </>
      )}
    </div>
  );
}

export function Sidebar({ collapsed, onAddAccount }: { collapsed: boolean; onAddAccount: () => void }) {
  const view = useCurrentView();
  const category = useCurrentCategory();
  const navConfig = useUiStore((s) => s.sidebarNavConfig);
  const inboxMode = useUiStore((s) => s.inboxViewMode);
  const incomplete = useTaskStore((s) => s.incompleteCount);
  const activeId = useAccountStore((s) => s.activeAccountId);
  const labels = useLabelStore((s) => s.labels);
  const folders = useSmartFolderStore((s) => s.folders);
  const unread = useSmartFolderStore((s) => s.unreadCounts);
  const [showAllLabels, setShowAllLabels] = useState(false);
  // "new" or a label id: at most one editor is open.
  const [editing, setEditing] = useState<string | null>(null);
  const [folderDialog, setFolderDialog] = useState(false);
  useSidebarData(activeId);

  const layout = useMemo(() => resolveNavLayout(navConfig), [navConfig]);
  const split = inboxMode === 'split';
  const hidden = labels.length - VISIBLE_LABELS;
  const LabelEditor = engines.LabelEditor;
  const editor = (labelId?: string) =>
    LabelEditor && activeId ? <LabelEditor accountId={activeId} labelId={labelId} variant="sidebar" onDone={() => setEditing(null)} /> : null;

  const labelRows = (list: LabelItem[]) =>
    list.map((label) => (
      <div key={label.id}>
        <LabelRow label={label} collapsed={collapsed} active={view === label.id} onEdit={() => setEditing(label.id)} />
        {editing === label.id && editor(label.id)}
      </div>
    ));

  return (
    <nav
      data-testid="sidebar"
      style={{ width: collapsed ? SIDEBAR_COLLAPSED_PX : SIDEBAR_OPEN_PX, transition: 'width 200ms' }}
      className="glass-panel flex shrink-0 flex-col overflow-hidden bg-sidebar-bg"
    >
      <div className="p-2">
        <AccountSwitcher collapsed={collapsed} onAddAccount={onAddAccount} />
        <button
          type="button"
          data-testid="compose-button"
          title={collapsed ? 'Compose' : undefined}
          onClick={() => void openComposerFromOutside()}
          className="mt-2 flex w-full items-center justify-center gap-2 rounded-md bg-accent px-3 py-2 text-sm font-medium text-white hover:bg-accent-hover"
        >
          <Plus size={16} />
          {!collapsed && 'Compose'}
        </button>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto px-2">
        {layout.items.map(({ id, label, icon }) => {
          const isInbox = id === 'inbox';
          const active = isInbox ? view === 'inbox' && (!split || category === 'Primary') : view === id;
          return (
            <div key={id}>
              <NavEntry
                id={id}
                label={label}
                Icon={icon}
                collapsed={collapsed}
                active={active}
                onClick={() => void (isInbox && split ? navigateTo('inbox', { category: 'Primary' }) : navigateTo(id))}
              >
                {id === 'tasks' && incomplete > 0 && !collapsed && (
                  <span className="rounded-full bg-accent px-1.5 text-[0.625rem] text-white">{incomplete}</span>
                )}
                {isInbox && !collapsed && (
                  <span
                    role="button"
                    tabIndex={0}
                    title={split ? 'Switch to unified inbox' : 'Switch to split inbox'}
                    onClick={(e) => {
                      e.stopPropagation();
                      useUiStore.getState().setInboxViewMode(split ? 'unified' : 'split');
                    }}
                    onKeyDown={activate(() => useUiStore.getState().setInboxViewMode(split ? 'unified' : 'split'))}
                    className="rounded p-0.5 hover:bg-bg-hover"
                  >
                    <Columns2 size={12} />
                  </span>
                )}
              </NavEntry>
              {isInbox && split && !collapsed &&
                INBOX_CATEGORIES.map((c) => (
                  <button
                    key={c.id}
                    type="button"
                    data-category={c.id}
                    onClick={() => void navigateTo('inbox', { category: c.id })}
                    className={`${row} pl-7 ${view === 'inbox' && category === c.id ? activeRow : ''}`}
                  >
                    <c.icon size={14} />
                    <span>{c.label}</span>
                  </button>
                ))}
            </div>
          );
        })}

        {layout.showSmartFolders && (folders.length > 0 || !collapsed) && (
          <section data-testid="smart-folders" className="mt-3">
            {!collapsed && (
              <div className="flex items-center justify-between px-2 py-1 text-[0.6875rem] font-semibold uppercase text-text-tertiary">
                <span>Smart Folders</span>
                <button type="button" title="Add smart folder" onClick={() => setFolderDialog(true)} className="rounded p-0.5 hover:bg-bg-hover">
                  <Plus size={12} />
                </button>
              </div>
            )}
            {folders.map((folder) => {
              const Icon = smartFolderIcon(folder.icon);
              const count = unread[folder.id];
              return (
                <button
                  key={folder.id}
                  type="button"
                  title={collapsed ? folder.name : undefined}
                  onClick={() => void navigateTo(`${SMART_FOLDER_PREFIX}${folder.id}`)}
                  className={`${row} ${view === `${SMART_FOLDER_PREFIX}${folder.id}` ? activeRow : ''} ${collapsed ? 'justify-center' : ''}`}
                >
                  <Icon size={16} style={folder.color ? { color: folder.color } : undefined} />
                  {!collapsed && <span className="flex-1 truncate">{folder.name}</span>}
                  {!collapsed && typeof count === 'number' && count > 0 && <span className="text-xs text-text-tertiary">{count}</span>}
                </button>
              );
            })}
          </section>
        )}

        {layout.showLabels && (labels.length > 0 || !collapsed) && (
          <section data-testid="labels" className="mt-3">
            {!collapsed && (
              <div className="flex items-center justify-between px-2 py-1 text-[0.6875rem] font-semibold uppercase text-text-tertiary">
                <span>Labels</span>
                <button type="button" title="Add label" onClick={() => setEditing('new')} className="rounded p-0.5 hover:bg-bg-hover">
                  <Plus size={12} />
                </button>
              </div>
            )}
            {labelRows(labels.slice(0, VISIBLE_LABELS))}
            {hidden > 0 && (
              <div
                className="overflow-hidden transition-all duration-300"
                style={{ maxHeight: showAllLabels || collapsed ? `${hidden * 3}rem` : 0 }}
                aria-hidden={!(showAllLabels || collapsed)}
              >
                {labelRows(labels.slice(VISIBLE_LABELS))}
              </div>
            )}
            {hidden > 0 && !collapsed && (
              <button type="button" onClick={() => setShowAllLabels((v) => !v)} className={`${row} text-xs text-text-tertiary`}>
                {showAllLabels ? 'Show less' : `${hidden} more`}
              </button>
            )}
            {editing === 'new' && editor()}
          </section>
        )}
      </div>
      <div className={`flex items-center gap-1 border-t border-border-secondary p-2 ${collapsed ? 'flex-col' : ''}`}>
        <button
          type="button"
          title="Settings"
          onClick={() => void navigateTo('settings')}
          className={`${row} ${collapsed ? 'justify-center' : 'flex-1'} ${view === 'settings' ? activeRow : ''}`}
        >
          <Settings size={16} />
          {!collapsed && 'Settings'}
        </button>
        <button type="button" title="Help" onClick={() => void navigateTo('help')} className={`rounded-md p-1.5 hover:bg-sidebar-hover ${view === 'help' ? activeRow : ''}`}>
          <CircleHelp size={16} />
        </button>
        <button
          type="button"
          title={collapsed ? 'Expand sidebar' : 'Collapse sidebar'}
          onClick={() => useUiStore.getState().toggleSidebar()}
          className="rounded-md p-1.5 hover:bg-sidebar-hover"
        >
          {collapsed ? <ChevronsRight size={16} /> : <ChevronsLeft size={16} />}
        </button>
      </div>
      <PendingChangesFooter collapsed={collapsed} />
      <InputDialog
        isOpen={folderDialog}
        onClose={() => setFolderDialog(false)}
        title="New Smart Folder"
        submitLabel="Create"
        fields={[
          { key: 'name', label: 'Name', placeholder: 'e.g. Unread from boss' },
          { key: 'query', label: 'Search query', placeholder: 'e.g. is:unread from:boss' },
        ]}
        onSubmit={(values) => {
          const account = useAccountStore.getState().activeAccountId;
          void useSmartFolderStore
            .getState()
            .createFolder(values.name.trim(), values.query.trim(), account)
            .then(() => useSmartFolderStore.getState().refreshUnreadCounts(account))
            .catch((error) => console.error('Failed to create smart folder:', error));
        }}
      />
    </nav>
  );
}
