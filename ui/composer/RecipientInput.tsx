// One recipient list as removable chips; typing suggests known contacts,
// most used first. Only an address (bare, or "Name <address>") becomes a
// chip: other text stays in the field, marked, so the message cannot go to
// a recipient no server can reach.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import type { ContactRow } from '../store/contacts';
import { isEmailAddress } from '../views/thread/addresses';
import { inputHandlers } from '../frame/kit/choice';

export const NOT_AN_ADDRESS = 'Not an email address';

export const SEARCH_DELAY_MS = 200;
export const HIDE_DELAY_MS = 150;
export const MAX_SUGGESTIONS = 5;

export type ContactSearch = (text: string, limit: number) => Promise<Pick<ContactRow, 'id' | 'email' | 'display_name'>[]>;

export interface RecipientInputProps {
  label: string;
  addresses: string[];
  onChange(addresses: string[]): void;
  placeholder?: string;
  search: ContactSearch;
}

export function RecipientInput({ label, addresses, onChange, placeholder = 'Add recipients...', search }: RecipientInputProps) {
  const [text, setText] = useState('');
  const [suggestions, setSuggestions] = useState<Pick<ContactRow, 'id' | 'email' | 'display_name'>[]>([]);
  const [shown, setShown] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const [refused, setRefused] = useState(false);
  const searchTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const input = useRef<HTMLInputElement>(null);
  // The latest list, for a blur that lands after a re-render.
  const current = useRef(addresses);
  current.current = addresses;

  useEffect(
    () => () => {
      if (searchTimer.current) clearTimeout(searchTimer.current);
      if (hideTimer.current) clearTimeout(hideTimer.current);
    },
    [],
  );

  const clear = () => {
    setText('');
    setSuggestions([]);
    setShown(false);
    setHighlight(-1);
  };

  // False when the text is not an address: it stays for the user to mend.
  const accept = (value: string): boolean => {
    const address = value.trim();
    if (address !== '' && !isEmailAddress(address)) {
      setRefused(true);
      return false;
    }
    if (address !== '' && !current.current.includes(address)) onChange([...current.current, address]);
    return true;
  };

  const add = (value: string) => {
    if (accept(value)) clear();
    else {
      setSuggestions([]);
      setShown(false);
    }
    input.current?.focus();
  };

  const changeText = (value: string) => {
    setText(value);
    setRefused(false);
    if (searchTimer.current) clearTimeout(searchTimer.current);
    searchTimer.current = null;
    if (value.trim().length < 2) {
      setSuggestions([]);
      setShown(false);
      return;
    }
    searchTimer.current = setTimeout(() => {
      searchTimer.current = null;
      search(value.trim(), MAX_SUGGESTIONS)
        .then((rows) => {
          setSuggestions(rows);
          setShown(rows.length > 0);
          setHighlight(-1);
        })
        .catch((error) => console.warn('Contact search failed:', error));
    }, SEARCH_DELAY_MS);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' || event.key === 'Tab' || event.key === ',') {
      event.preventDefault();
      const picked = shown && highlight >= 0 ? suggestions[highlight] : undefined;
      if (picked) add(picked.email);
      else if (text.trim() !== '') add(text);
    } else if (event.key === 'Backspace') {
      if (text === '' && addresses.length > 0) onChange(addresses.slice(0, -1));
    } else if (event.key === 'ArrowDown' && shown) {
      event.preventDefault();
      setHighlight((h) => Math.min(h + 1, suggestions.length - 1));
    } else if (event.key === 'ArrowUp' && shown) {
      event.preventDefault();
      setHighlight((h) => Math.max(h - 1, 0));
    } else if (event.key === 'Escape') {
      setShown(false);
    }
  };

  const onBlur = () => {
    hideTimer.current = setTimeout(() => setShown(false), HIDE_DELAY_MS);
    if (text.trim() !== '' && accept(text)) setText('');
  };

  return (
    <div className="relative flex flex-wrap items-center gap-1 border-b border-border-primary px-3 py-1.5" data-recipients={label}>
      <span className="mr-1 text-xs text-text-tertiary">{label}</span>
      {addresses.map((address) => (
        <span key={address} className="flex items-center gap-1 rounded bg-bg-tertiary px-1.5 py-0.5 text-xs" data-chip={address}>
          {address}
          <button type="button" aria-label={`Remove ${address}`} onClick={() => onChange(addresses.filter((a) => a !== address))}>
            ×
          </button>
        </span>
      ))}
      <input
        ref={input}
        aria-label={label}
        aria-invalid={refused || undefined}
        className={`min-w-[8rem] flex-1 bg-transparent text-sm outline-none ${refused ? 'text-danger underline decoration-wavy' : ''}`}
        value={text}
        placeholder={addresses.length === 0 ? placeholder : ''}
        {...inputHandlers((e) => changeText(e.target.value))}
        onKeyDown={onKeyDown}
        onBlur={onBlur}
      />
      {refused && (
        <span role="alert" className="text-xs text-danger" data-recipient-error>
          {NOT_AN_ADDRESS}
        </span>
      )}
      {shown && (
        <ul role="listbox" className="absolute left-8 top-full z-20 w-72 rounded border border-border-primary bg-bg-primary shadow-lg">
          {suggestions.map((s, i) => (
            <li
              key={s.id}
              role="option"
              aria-selected={i === highlight}
              data-suggestion={s.email}
              className={`cursor-pointer px-3 py-1.5 text-sm ${i === highlight ? 'bg-bg-hover' : ''}`}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => add(s.email)}
            >
              <div>{s.display_name || s.email}</div>
              {s.display_name && <div className="text-xs text-text-tertiary">{s.email}</div>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
