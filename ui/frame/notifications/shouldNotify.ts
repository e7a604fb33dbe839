// Whether a new message raises a notification in smart mode.
export function normaliseAddress(address: string): string {
  return address.trim().toLowerCase();
}

export function shouldNotify(
  smart: boolean,
  categories: ReadonlySet<string>,
  vips: ReadonlySet<string>,
  category: string | null,
  fromAddress?: string | null,
): boolean {
  if (!smart) return true;
  if (fromAddress && vips.has(normaliseAddress(fromAddress))) return true;
  return categories.has(category ?? 'Primary');
}

// "notify_categories": comma-separated; a missing row means Primary only.
export function parseNotifyCategories(value: string | null): Set<string> {
  const text = value ?? 'Primary';
  return new Set(
    text
      .split(',')
      .map((c) => c.trim())
      .filter((c) => c !== ''),
  );
}
