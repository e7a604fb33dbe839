const NO_REPLY_LOCAL_PARTS = new Set([
  'noreply',
  'no-reply',
  'no_reply',
  'donotreply',
  'do-not-reply',
  'do_not_reply',
  'mailer-daemon',
]);

// An address that takes no answers; the reply buttons are disabled for it.
export function isNoReplySender(address: string | null | undefined): boolean {
  if (!address) return false;
  const trimmed = address.trim();
  const at = trimmed.indexOf('@');
  const local = (at < 0 ? trimmed : trimmed.slice(0, at)).toLowerCase();
  return NO_REPLY_LOCAL_PARTS.has(local);
}
