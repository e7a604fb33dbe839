// The smart folders the sidebar lists, with an unread count each.
import { create } from 'zustand';
import {
  buildUnreadCountSql,
  deleteSmartFolder,
  getSmartFolders,
  insertSmartFolder,
  toSmartFolderItem,
  updateSmartFolder,
  type SmartFolderChanges,
  type SmartFolderItem,
} from './smartFolders';
import { getDb } from './store';

export interface SmartFolderState {
  folders: SmartFolderItem[];
  // null: the count could not be taken (shown as unknown, never as 0).
  unreadCounts: Record<string, number | null>;
  isLoading: boolean;
  loadFolders(accountId?: string | null): Promise<void>;
  createFolder(
    name: string,
    query: string,
    accountId?: string | null,
    icon?: string | null,
    color?: string | null,
  ): Promise<string>;
  updateFolder(id: string, changes: SmartFolderChanges): Promise<void>;
  deleteFolder(id: string): Promise<void>;
  refreshUnreadCounts(accountId?: string | null): Promise<void>;
}

export const useSmartFolderStore = create<SmartFolderState>()((set, get) => ({
  folders: [],
  unreadCounts: {},
  isLoading: false,

  async loadFolders(accountId) {
    set({ isLoading: true });
    try {
      const rows = await getSmartFolders(accountId);
      set({ folders: rows.map(toSmartFolderItem) });
    } catch (reason) {
      console.error('Failed to load smart folders:', reason);
    } finally {
      set({ isLoading: false });
    }
  },

  async createFolder(name, query, accountId, icon, color) {
    // Stored at the position it is shown at, so the next load keeps it last.
    const sortOrder = get().folders.reduce((max, f) => Math.max(max, f.sortOrder + 1), get().folders.length);
    const id = await insertSmartFolder({ name, query, accountId, icon, color, sortOrder });
    const item: SmartFolderItem = {
      id,
      accountId: accountId ?? null,
      name,
      query,
      icon: icon ?? 'Search',
      color: color ?? null,
      isDefault: false,
      sortOrder,
    };
    set({ folders: [...get().folders, item] });
    return id;
  },

  async updateFolder(id, changes) {
    await updateSmartFolder(id, changes);
    set({ folders: get().folders.map((f) => (f.id === id ? { ...f, ...changes, id } : f)) });
  },

  async deleteFolder(id) {
    await deleteSmartFolder(id);
    const { [id]: _gone, ...counts } = get().unreadCounts;
    set({ folders: get().folders.filter((f) => f.id !== id), unreadCounts: counts });
  },

  async refreshUnreadCounts(accountId) {
    let db;
    try {
      db = await getDb();
    } catch (reason) {
      console.error('Failed to refresh smart folder unread counts:', reason);
      return;
    }
    const counts: Record<string, number | null> = {};
    for (const folder of get().folders) {
      try {
        const { sql, params } = buildUnreadCountSql(folder.query, accountId);
        const rows = await db.select<{ count: number }>(sql, params);
        counts[folder.id] = rows[0]?.count ?? 0;
      } catch {
        counts[folder.id] = null;
      }
    }
    set({ unreadCounts: counts });
  },
}));
