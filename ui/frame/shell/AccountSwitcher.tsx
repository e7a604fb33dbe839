// The active account at the top of the sidebar, and the list to change it.
import { Calendar, Check, ChevronDown, Plus, UserPlus } from 'lucide-react';
import { useRef, useState } from 'react';

import { useAccountStore } from '../../store/accountStore';
import type { AccountItem } from '../../store/accounts';
import { accountName, avatarLetter } from './navEntries';
import { useClickOutside } from './useClickOutside';

function Avatar({ account, size, active = false }: { account: AccountItem; size: number; active?: boolean }) {
  const [failed, setFailed] = useState(false);
  const style = { width: size, height: size };
  if (account.avatarUrl && !failed) {
    return <img src={account.avatarUrl} alt="" style={style} className="shrink-0 rounded-full" onError={() => setFailed(true)} />;
  }
  return (
    <span
      style={style}
      data-testid="avatar-letter"
      className={`flex shrink-0 items-center justify-center rounded-full text-xs font-semibold ${active ? 'bg-accent text-white' : 'bg-bg-tertiary text-text-secondary'}`}
    >
      {avatarLetter(account.displayName, account.email)}
    </span>
  );
}

export function AccountSwitcher({ collapsed, onAddAccount }: { collapsed: boolean; onAddAccount: () => void }) {
  const accounts = useAccountStore((s) => s.accounts);
  const activeId = useAccountStore((s) => s.activeAccountId);
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useClickOutside(root, () => setOpen(false));

  if (accounts.length === 0) {
    return (
      <button type="button" onClick={onAddAccount} title="Add Account" className="flex w-full items-center gap-2 rounded-md px-2 py-2 text-sm text-sidebar-text hover:bg-sidebar-hover">
        <UserPlus size={16} />
        {!collapsed && <span>Add Account</span>}
      </button>
    );
  }
  const active = accounts.find((a) => a.id === activeId) ?? accounts[0];

  return (
    <div ref={root} className="relative">
      <button
        type="button"
        data-testid="account-switcher"
        onClick={() => setOpen((v) => !v)}
        className="flex w-full items-center gap-2 rounded-md px-2 py-2 text-left hover:bg-sidebar-hover"
      >
        <Avatar account={active} size={28} active />
        {!collapsed && (
          <>
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm font-medium text-text-primary">{accountName(active.displayName, active.email)}</span>
              <span className="block truncate text-xs text-text-tertiary">{active.email}</span>
            </span>
            <ChevronDown size={14} className={`transition-transform ${open ? 'rotate-180' : ''}`} />
          </>
        )}
      </button>
      {open && (
        <div
          role="menu"
          className={`absolute z-50 mt-1 rounded-lg border border-border-primary bg-bg-primary py-1 shadow-lg ${collapsed ? 'left-full top-0 ml-2 w-64' : 'inset-x-0'}`}
        >
          {accounts.length > 1 && <div className="px-3 py-1 text-[0.6875rem] font-semibold uppercase text-text-tertiary">Accounts</div>}
          {accounts.map((account) => (
            <button
              key={account.id}
              type="button"
              role="menuitem"
              onClick={() => {
                useAccountStore.getState().setActiveAccount(account.id);
                setOpen(false);
              }}
              className="flex w-full items-center gap-2 px-3 py-1.5 text-left hover:bg-bg-hover"
            >
              <Avatar account={account} size={22} active={account.id === active.id} />
              <span className="min-w-0 flex-1">
                <span className="flex items-center gap-1 truncate text-sm text-text-primary">
                  {accountName(account.displayName, account.email)}
                  {account.provider === 'caldav' && <Calendar size={12} />}
                </span>
                <span className="block truncate text-xs text-text-tertiary">{account.email}</span>
              </span>
              {account.id === active.id && <Check size={14} className="text-accent" />}
            </button>
          ))}
          <div className="my-1 border-t border-border-secondary" />
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setOpen(false);
              onAddAccount();
            }}
            className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm text-text-secondary hover:bg-bg-hover"
          >
            <Plus size={14} /> Add account
          </button>
        </div>
      )}
    </div>
  );
}
