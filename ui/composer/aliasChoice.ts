// The sender of a new message: the default alias, else the primary, else the first.
import type { SendAsAlias } from '../providers/hosted/sendAsAliases';

export function pickNewMessageAlias(aliases: readonly SendAsAlias[]): SendAsAlias | null {
  return aliases.find((a) => a.isDefault) ?? aliases.find((a) => a.isPrimary) ?? aliases[0] ?? null;
}
