// What the thread list asks of the organisation services (inbox categories,
// follow-up reminders, newsletter bundles, held threads). Until those
// services install themselves every question has an empty answer, so the
// list works without them: no badges, no bundles, nothing held back.
export const ALL_CATEGORIES = ['Primary', 'Updates', 'Promotions', 'Social', 'Newsletters'] as const;
export type InboxCategoryName = (typeof ALL_CATEGORIES)[number];

export interface BundleRule {
  category: string;
  isBundled: boolean;
}

export interface BundleSummary {
  count: number;
  latestSubject: string | null;
  latestSender: string | null;
}

export interface OrganisationServices {
  getCategoriesForThreads(accountId: string, threadIds: readonly string[]): Promise<Map<string, string>>;
  getCategoryUnreadCounts(accountId: string): Promise<Map<string, number>>;
  getThreadsWithFollowUp(accountId: string, threadIds: readonly string[]): Promise<Set<string>>;
  getBundleRules(accountId: string): Promise<BundleRule[]>;
  getBundleSummaries(accountId: string, categories: readonly string[]): Promise<Map<string, BundleSummary>>;
  getHeldThreadIds(accountId: string): Promise<Set<string>>;
}

const empty: OrganisationServices = {
  getCategoriesForThreads: async () => new Map(),
  getCategoryUnreadCounts: async () => new Map(),
  getThreadsWithFollowUp: async () => new Set(),
  getBundleRules: async () => [],
  getBundleSummaries: async () => new Map(),
  getHeldThreadIds: async () => new Set(),
};

const installed: OrganisationServices = { ...empty };

export const organisation: Readonly<OrganisationServices> = installed;

// Returns the undo, for tests and for a service that goes away.
export function installOrganisationServices(parts: Partial<OrganisationServices>): () => void {
  const previous = { ...installed };
  Object.assign(installed, parts);
  return () => Object.assign(installed, previous);
}

export interface ThreadDetails {
  categories: Map<string, string>;
  followUps: Set<string>;
  bundleRules: BundleRule[];
  bundleSummaries: Map<string, BundleSummary>;
  heldIds: Set<string>;
}

export const NO_DETAILS: ThreadDetails = {
  categories: new Map(),
  followUps: new Set(),
  bundleRules: [],
  bundleSummaries: new Map(),
  heldIds: new Set(),
};

// The details of the loaded threads. Follow-ups, summaries and held threads
// fall back to empty on their own; any other failure rejects.
export async function loadThreadDetails(
  accountId: string,
  view: string,
  category: string,
  threadIds: readonly string[],
): Promise<ThreadDetails> {
  const inbox = view === 'inbox';
  const [categories, followUps] = await Promise.all([
    inbox && category === 'All' && threadIds.length > 0
      ? installed.getCategoriesForThreads(accountId, threadIds)
      : Promise.resolve(new Map<string, string>()),
    threadIds.length > 0
      ? installed.getThreadsWithFollowUp(accountId, threadIds).catch(() => new Set<string>())
      : Promise.resolve(new Set<string>()),
  ]);
  if (!inbox) return { ...NO_DETAILS, categories, followUps };
  const [bundleRules, heldIds] = await Promise.all([
    installed.getBundleRules(accountId).then((rules) => rules.filter((r) => r.isBundled)),
    installed.getHeldThreadIds(accountId).catch(() => new Set<string>()),
  ]);
  const bundleSummaries =
    bundleRules.length === 0
      ? new Map<string, BundleSummary>()
      : await installed
          .getBundleSummaries(accountId, bundleRules.map((r) => r.category))
          .catch(() => new Map<string, BundleSummary>());
  return { categories, followUps, bundleRules, bundleSummaries, heldIds };
}
