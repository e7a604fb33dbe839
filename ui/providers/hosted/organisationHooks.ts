// What the hosted-mail synchronisation asks of organisation (categories,
// bundles, filter rules, smart labels, the assistant's categorisation). Until
// that subsystem installs its functions every inbox thread is "Primary" and
// nothing else happens, so a sync never waits on a feature that is absent.
import type { ParsedMessage } from '../mailTypes';

export interface ThreadCategoryState {
  category: string;
  isManual: boolean;
}

export interface BundleRule {
  delivery_enabled: number;
  delivery_schedule: string | null;
}

export interface OrganisationHooks {
  categorizeByRules(labelIds: readonly string[], fromAddress: string | null, listUnsubscribe: string | null): Promise<string>;
  getThreadCategoryWithManual(accountId: string, threadId: string): Promise<ThreadCategoryState | null>;
  getThreadCategory(accountId: string, threadId: string): Promise<string | null>;
  setThreadCategory(accountId: string, threadId: string, category: string, manual?: boolean): Promise<void>;
  getBundleRule(accountId: string, category: string): Promise<BundleRule | null>;
  // Unix seconds by the local clock.
  getNextDeliveryTime(schedule: unknown): number;
  holdThread(accountId: string, threadId: string, category: string, heldUntil: number): Promise<void>;
  applyFilterRules(accountId: string, messages: readonly ParsedMessage[]): Promise<void>;
  applySmartLabelsToMessages(accountId: string, messages: readonly ParsedMessage[]): Promise<void>;
  categorizeNewThreads(accountId: string): Promise<void>;
}

const nothing = async () => {};

const hooks: OrganisationHooks = {
  categorizeByRules: async () => 'Primary',
  getThreadCategoryWithManual: async () => null,
  getThreadCategory: async () => null,
  setThreadCategory: nothing,
  getBundleRule: async () => null,
  getNextDeliveryTime: () => 0,
  holdThread: nothing,
  applyFilterRules: nothing,
  applySmartLabelsToMessages: nothing,
  categorizeNewThreads: nothing,
};

const defaults: OrganisationHooks = { ...hooks };

export function setOrganisationHooks(parts: Partial<OrganisationHooks>): void {
  Object.assign(hooks, parts);
}

export function organisationHooks(): Readonly<OrganisationHooks> {
  return hooks;
}

// Test-only.
export function resetOrganisationHooks(): void {
  Object.assign(hooks, defaults);
}
