// The sender among the account's send-as aliases; nothing for fewer than two.
import { choiceHandlers } from '../frame/kit';
import type { SendAsAlias } from '../providers/hosted/sendAsAliases';

export interface FromSelectorProps {
  aliases: SendAsAlias[];
  selected: string;
  onChange(email: string): void;
}

export const aliasLabel = (a: SendAsAlias) => (a.displayName ? `${a.displayName} <${a.email}>` : a.email);

export function FromSelector({ aliases, selected, onChange }: FromSelectorProps) {
  if (aliases.length < 2) return null;
  return (
    <label className="flex items-center gap-2 border-b border-border-primary px-3 py-1.5 text-sm">
      <span className="text-xs text-text-tertiary">From</span>
      <select aria-label="From" className="flex-1 bg-transparent" value={selected} {...choiceHandlers(onChange)}>
        {aliases.map((a) => (
          <option key={a.id} value={a.email}>
            {aliasLabel(a)}
          </option>
        ))}
      </select>
    </label>
  );
}
