// The sidebar editor's list: order and visibility of the navigation items.
import type { NavConfigEntry } from '../../frame/stores/uiStore';

// The saved list, then every item it lacks, shown, in the default order. An
// entry for an id the sidebar no longer has stays (it is not drawn), so a
// save keeps it.
export function workingNavList(saved: readonly NavConfigEntry[] | null, itemIds: readonly string[]): NavConfigEntry[] {
  if (saved === null) return itemIds.map((id) => ({ id, visible: true }));
  const list = saved.map((e) => ({ id: e.id, visible: e.visible }));
  for (const id of itemIds) if (!list.some((e) => e.id === id)) list.push({ id, visible: true });
  return list;
}

export function defaultNavList(itemIds: readonly string[]): NavConfigEntry[] {
  return itemIds.map((id) => ({ id, visible: true }));
}

export function isDefaultNavList(saved: readonly NavConfigEntry[] | null, itemIds: readonly string[]): boolean {
  if (saved === null) return true;
  return saved.length === itemIds.length && saved.every((e, i) => e.id === itemIds[i] && e.visible);
}

// Swaps the entry with its neighbour among the drawn rows (entries the
// sidebar does not know are skipped over).
export function moveNavEntry(
  list: readonly NavConfigEntry[],
  id: string,
  direction: -1 | 1,
  itemIds: readonly string[],
): NavConfigEntry[] {
  const drawn = list.map((e, i) => ({ e, i })).filter(({ e }) => itemIds.includes(e.id));
  const at = drawn.findIndex(({ e }) => e.id === id);
  const other = drawn[at + direction];
  if (at < 0 || other === undefined) return [...list];
  const next = [...list];
  const from = drawn[at].i;
  [next[from], next[other.i]] = [next[other.i], next[from]];
  return next;
}

// The inbox is always shown.
export function toggleNavEntry(list: readonly NavConfigEntry[], id: string): NavConfigEntry[] {
  if (id === 'inbox') return [...list];
  return list.map((e) => (e.id === id ? { id: e.id, visible: !e.visible } : e));
}
