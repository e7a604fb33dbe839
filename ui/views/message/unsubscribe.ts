// The List-Unsubscribe header (RFC 2369): a list of addresses in angle
// brackets. A web address is preferred, since it needs no mail to be sent.
export function extractUnsubscribeLink(header: string | null | undefined): string | null {
  if (!header) return null;
  const enclosed = [...header.matchAll(/<([^<>]*)>/g)].map((m) => m[1].trim());
  return (
    enclosed.find((a) => /^https?:\/\//i.test(a)) ??
    enclosed.find((a) => /^mailto:/i.test(a)) ??
    null
  );
}

// Whether the unsubscribe engine can act on the header: it takes a link in
// angle brackets only with its scheme written in lower case ("http://",
// "https://", "mailto:"), so a button for "<HTTP://…>" alone could only fail.
export function hasActionableUnsubscribe(header: string | null | undefined): boolean {
  if (!header) return false;
  return [...header.matchAll(/<([^>]*)>/g)].some((m) => /^(?:https?:\/\/|mailto:)/.test(m[1] ?? ''));
}
