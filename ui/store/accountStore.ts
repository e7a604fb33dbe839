// The page's list of accounts and which one is shown.
import { create } from 'zustand';
import type { AccountItem } from './accounts';
import { setSetting } from './settings';

export interface AccountState {
  accounts: AccountItem[];
  activeAccountId: string | null;
  setAccounts(accounts: AccountItem[], wantedId?: string | null): void;
  setActiveAccount(id: string): void;
  addAccount(account: AccountItem): void;
  removeAccount(id: string): void;
}

export const useAccountStore = create<AccountState>()((set, get) => ({
  accounts: [],
  activeAccountId: null,

  setAccounts(accounts, wantedId) {
    const wanted = wantedId != null && accounts.some((a) => a.id === wantedId) ? wantedId : null;
    set({ accounts: [...accounts], activeAccountId: wanted ?? accounts[0]?.id ?? null });
  },

  setActiveAccount(id) {
    set({ activeAccountId: id });
    // The choice already shows; a failed write only loses it at the next start.
    setSetting('active_account_id', id).catch(() => {});
  },

  addAccount(account) {
    const { accounts, activeAccountId } = get();
    set({ accounts: [...accounts, account], activeAccountId: activeAccountId ?? account.id });
  },

  removeAccount(id) {
    const { accounts, activeAccountId } = get();
    const remaining = accounts.filter((a) => a.id !== id);
    set({
      accounts: remaining,
      activeAccountId: activeAccountId === id ? (remaining[0]?.id ?? null) : activeAccountId,
    });
  },
}));
