// The address book, shared by all accounts: search, rename, delete.
import { Check, Pencil, Trash2, X } from 'lucide-react';
import { useEffect, useState, type KeyboardEvent } from 'react';

import { Button } from '../../../frame/kit';
import { deleteContact, listContacts, renameContact, type ContactRow } from '../../../store/contacts';
import { inputHandlers } from '../../../frame/kit/choice';

export const matchesSearch = (search: string, ...texts: (string | null)[]) => {
  const needle = search.toLowerCase();
  return texts.some((t) => t !== null && t.toLowerCase().includes(needle));
};

export const countLine = (n: number, one: string) => `${n} ${one}${n === 1 ? '' : 's'}`;

export function ContactSettings() {
  const [contacts, setContacts] = useState<ContactRow[]>([]);
  const [search, setSearch] = useState('');
  const [editing, setEditing] = useState<{ id: string; name: string } | null>(null);

  const reload = async () => {
    try {
      setContacts(await listContacts());
    } catch {
      // Not shown: the list stays as it was.
    }
  };
  useEffect(() => {
    void reload();
  }, []);

  const rename = async () => {
    if (editing === null) return;
    const name = editing.name.trim();
    setEditing(null);
    try {
      await renameContact(editing.id, name === '' ? null : name);
    } catch {
      // Not shown; the reload shows what is stored.
    }
    await reload();
  };

  const remove = async (id: string) => {
    try {
      await deleteContact(id);
    } catch {
      // As above.
    }
    await reload();
  };

  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') void rename();
    else if (e.key === 'Escape') setEditing(null);
  };

  const shown = search === '' ? contacts : contacts.filter((c) => matchesSearch(search, c.email, c.display_name));
  return (
    <div className="space-y-2" data-settings-editor="contacts">
      <input
        aria-label="Search contacts..."
        placeholder="Search contacts..."
        value={search}
        {...inputHandlers((e) => setSearch(e.target.value))}
        className="w-full rounded-md border border-border-primary bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary outline-none focus:border-accent"
      />
      {shown.length === 0 ? (
        <p className="text-sm text-text-tertiary">{search !== '' ? 'No matching contacts' : 'No contacts yet'}</p>
      ) : (
        <div className="max-h-[300px] overflow-y-auto" data-contact-list="">
          {shown.map((c) => (
            <div key={c.id} data-contact-row={c.email} className="group flex items-center gap-2 rounded px-2 py-1 hover:bg-bg-hover">
              {editing?.id === c.id ? (
                <>
                  <input
                    autoFocus
                    aria-label="Display name"
                    placeholder="Display name"
                    value={editing.name}
                    {...inputHandlers((e) => setEditing({ id: c.id, name: e.target.value }))}
                    onKeyDown={onKey}
                    className="flex-1 rounded border border-border-primary bg-bg-tertiary px-2 py-1 text-sm"
                  />
                  <Button size="xs" iconOnly title="Save name" aria-label="Save name" onClick={() => void rename()} icon={<Check size={14} />} />
                  <Button size="xs" iconOnly title="Cancel" aria-label="Cancel" onClick={() => setEditing(null)} icon={<X size={14} />} />
                </>
              ) : (
                <>
                  <div className="min-w-0 flex-1">
                    <div className="truncate text-sm text-text-primary" data-contact-name="">
                      {c.display_name || c.email}
                    </div>
                    {c.display_name ? <div className="truncate text-xs text-text-tertiary">{c.email}</div> : null}
                  </div>
                  <span className="text-xs text-text-tertiary">{c.frequency}x</span>
                  <div className="hidden gap-1 group-hover:flex group-focus-within:flex">
                    <Button
                      size="xs"
                      iconOnly
                      title="Edit name"
                      aria-label="Edit name"
                      onClick={() => setEditing({ id: c.id, name: c.display_name ?? '' })}
                      icon={<Pencil size={14} />}
                    />
                    <Button size="xs" iconOnly title="Delete contact" aria-label="Delete contact" onClick={() => void remove(c.id)} icon={<Trash2 size={14} />} />
                  </div>
                </>
              )}
            </div>
          ))}
        </div>
      )}
      <p className="text-xs text-text-tertiary" data-contact-total="">
        {countLine(contacts.length, 'contact')} total
      </p>
    </div>
  );
}
