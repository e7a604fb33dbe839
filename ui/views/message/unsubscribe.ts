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
