// The inbox categories, in the order the views show them. Their own module:
// the store's category functions and the rule categoriser both read it, and
// the store loads the categoriser only on first use.
export const ALL_CATEGORIES = ['Primary', 'Updates', 'Promotions', 'Social', 'Newsletters'] as const;
export type InboxCategory = (typeof ALL_CATEGORIES)[number];

export function isInboxCategory(value: unknown): value is InboxCategory {
  return typeof value === 'string' && (ALL_CATEGORIES as readonly string[]).includes(value);
}
