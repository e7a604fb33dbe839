// The labels the sidebar and the settings page show: one account's user
// labels. Creating, renaming and deleting go to the server first and change
// the local table only when the server agreed.
import { create } from 'zustand';
import {
  deleteLabelRow,
  getLabelsForAccount,
  isSystemLabel,
  toLabelItem,
  updateLabelSortOrders,
  upsertLabel,
  type LabelItem,
} from './labels';

export interface LabelColor {
  textColor: string;
  backgroundColor: string;
}

// The part of the hosted-mail client the label store needs.
export interface ServerLabel {
  id: string;
  name: string;
  type: string;
  color?: LabelColor | null;
}

export interface LabelServer {
  createLabel(name: string, color?: LabelColor): Promise<ServerLabel>;
  updateLabel(labelId: string, changes: { name?: string; color?: LabelColor | null }): Promise<ServerLabel>;
  deleteLabel(labelId: string): Promise<void>;
}

// The mail providers sit above the store and register how an account's
// client is found when they start; the lookup throws for accounts without one.
type ClientLookup = (accountId: string) => Promise<LabelServer>;
let lookupClient: ClientLookup = async () => {
  throw new Error('No hosted-mail client is registered');
};

export function setLabelServerLookup(lookup: ClientLookup): () => void {
  const previous = lookupClient;
  lookupClient = lookup;
  return () => {
    lookupClient = previous;
  };
}

export interface LabelState {
  labels: LabelItem[];
  isLoading: boolean;
  loadLabels(accountId: string): Promise<void>;
  clearLabels(): void;
  createLabel(accountId: string, name: string, color?: LabelColor): Promise<void>;
  updateLabel(
    accountId: string,
    labelId: string,
    changes: { name?: string; color?: LabelColor | null },
  ): Promise<void>;
  deleteLabel(accountId: string, labelId: string): Promise<void>;
  reorderLabels(accountId: string, labelIds: string[]): Promise<void>;
}

async function storeServerLabel(accountId: string, label: ServerLabel): Promise<void> {
  await upsertLabel({
    id: label.id,
    accountId,
    name: label.name,
    type: label.type,
    colorBg: label.color?.backgroundColor ?? null,
    colorFg: label.color?.textColor ?? null,
  });
}

export const useLabelStore = create<LabelState>()((set, get) => ({
  labels: [],
  isLoading: false,

  async loadLabels(accountId) {
    set({ isLoading: true });
    try {
      const rows = await getLabelsForAccount(accountId);
      set({ labels: rows.filter((r) => !isSystemLabel(r.id)).map(toLabelItem), isLoading: false });
    } catch (reason) {
      console.error('Failed to load labels:', reason);
      set({ isLoading: false });
    }
  },

  clearLabels() {
    set({ labels: [], isLoading: false });
  },

  async createLabel(accountId, name, color) {
    const client = await lookupClient(accountId);
    await storeServerLabel(accountId, await client.createLabel(name, color));
    await get().loadLabels(accountId);
  },

  async updateLabel(accountId, labelId, changes) {
    const client = await lookupClient(accountId);
    await storeServerLabel(accountId, await client.updateLabel(labelId, changes));
    await get().loadLabels(accountId);
  },

  async deleteLabel(accountId, labelId) {
    const client = await lookupClient(accountId);
    await client.deleteLabel(labelId);
    await deleteLabelRow(accountId, labelId);
    await get().loadLabels(accountId);
  },

  async reorderLabels(accountId, labelIds) {
    await updateLabelSortOrders(
      accountId,
      labelIds.map((id, sortOrder) => ({ id, sortOrder })),
    );
    await get().loadLabels(accountId);
  },
}));
