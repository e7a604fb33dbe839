// Search over the help cards' own texts. Shortcut chips and settings links
// are not text the user reads as an answer, so they are never matched.
import { getAllHelpCards, HELP_TOPICS, type HelpCardInCategory, type HelpCategory } from './helpTopics';

export interface HelpSearchGroup {
  categoryId: string;
  // The category's label, or its id when no category of the table has it.
  heading: string;
  cards: HelpCardInCategory[];
}

// An empty result means no search is running: the page shows its category.
export function normaliseHelpQuery(query: string): string {
  return query.trim().toLowerCase();
}

export function helpCardMatches(card: HelpCardInCategory, needle: string): boolean {
  const texts = [card.title, card.summary, card.description, ...(card.tips ?? []).map((t) => t.text)];
  return texts.some((text) => text.toLowerCase().includes(needle));
}

// Groups follow the categories' order; cards keep the order they come in.
// A card whose category is unknown to `categories` forms a group after the
// known ones, headed by its category id.
export function groupHelpCards(
  cards: readonly HelpCardInCategory[],
  categories: readonly HelpCategory[] = HELP_TOPICS,
): HelpSearchGroup[] {
  const byCategory = new Map<string, HelpCardInCategory[]>();
  for (const card of cards) {
    const list = byCategory.get(card.categoryId);
    if (list) list.push(card);
    else byCategory.set(card.categoryId, [card]);
  }
  const order = categories.map((c) => c.id).filter((id) => byCategory.has(id));
  for (const id of byCategory.keys()) if (!order.includes(id)) order.push(id);
  return order.map((id) => ({
    categoryId: id,
    heading: categories.find((c) => c.id === id)?.label ?? id,
    cards: byCategory.get(id)!,
  }));
}

// Null when the query is blank (no search); otherwise the matching groups,
// possibly none.
export function searchHelpCards(
  query: string,
  cards: readonly HelpCardInCategory[] = getAllHelpCards(),
  categories: readonly HelpCategory[] = HELP_TOPICS,
): HelpSearchGroup[] | null {
  const needle = normaliseHelpQuery(query);
  if (needle === '') return null;
  return groupHelpCards(
    cards.filter((card) => helpCardMatches(card, needle)),
    categories,
  );
}
