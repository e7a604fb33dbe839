// Saved searches of the selected account and the shared ones. Every change
// reloads the smart-folder store too, so the sidebar shows it at once.
import { Pencil, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button, TextField } from '../../../frame/kit';
import { useAccountStore } from '../../../store/accountStore';
import { useSmartFolderStore } from '../../../store/smartFolderStore';
import {
  DEFAULT_SMART_FOLDER_ICON,
  deleteSmartFolder,
  getSmartFolders,
  insertSmartFolder,
  updateSmartFolder,
  type SmartFolderRow,
} from '../../../store/smartFolders';
import { quietly, useAccountRows } from './ruleParts';

interface FolderForm {
  open: boolean;
  editingId: string | null;
  name: string;
  query: string;
  icon: string;
  color: string;
}

const CLOSED: FolderForm = { open: false, editingId: null, name: '', query: '', icon: DEFAULT_SMART_FOLDER_ICON, color: '' };

// Without an account only the shared folders are listed.
const loadFolders = (accountId: string | null) => getSmartFolders(accountId);

export function SmartFolderSettings() {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [form, setForm] = useState<FolderForm>(CLOSED);
  // The key "" stands for no account: the shared folders are listed then.
  const [folders, reloadRows] = useAccountRows<SmartFolderRow>(accountId ?? '', (id) => loadFolders(id === '' ? null : id));
  useEffect(() => setForm(CLOSED), [accountId]);

  const reload = async () => {
    await reloadRows();
    await quietly(async () => {
      const store = useSmartFolderStore.getState();
      await store.loadFolders(accountId);
      await store.refreshUnreadCounts(accountId);
    });
  };

  const save = async () => {
    const name = form.name.trim();
    const query = form.query.trim();
    if (name === '' || query === '') return;
    const icon = form.icon.trim() || DEFAULT_SMART_FOLDER_ICON;
    const color = form.color.trim();
    await quietly(() =>
      form.editingId !== null
        ? updateSmartFolder(form.editingId, { name, query, icon, ...(color !== '' ? { color } : {}) })
        : insertSmartFolder({ name, query, accountId, icon, ...(color !== '' ? { color } : {}) }),
    );
    setForm(CLOSED);
    await reload();
  };

  const remove = async (id: string) => {
    await quietly(() => deleteSmartFolder(id));
    setForm((current) => (current.editingId === id ? CLOSED : current));
    await reload();
  };

  const edit = (folder: SmartFolderRow) =>
    setForm({
      open: true,
      editingId: folder.id,
      name: folder.name,
      query: folder.query,
      icon: folder.icon ?? DEFAULT_SMART_FOLDER_ICON,
      color: folder.color ?? '',
    });

  return (
    <div className="space-y-2" data-settings-editor="smart-folders">
      {folders.map((folder) => (
        <div key={folder.id} data-smart-folder-row={folder.id} className="flex items-center gap-2 rounded border border-border-primary px-3 py-2">
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <span className="truncate text-sm font-medium text-text-primary">{folder.name}</span>
              {folder.is_default === 1 && <span className="rounded bg-bg-tertiary px-1.5 py-0.5 text-[10px] text-text-tertiary">Default</span>}
            </div>
            <div className="truncate font-mono text-xs text-text-tertiary">{folder.query}</div>
          </div>
          <Button size="xs" iconOnly title="Edit" aria-label="Edit" onClick={() => edit(folder)} icon={<Pencil size={14} />} />
          {folder.is_default !== 1 && (
            <Button size="xs" iconOnly title="Delete" aria-label="Delete" onClick={() => void remove(folder.id)} icon={<Trash2 size={14} />} />
          )}
        </div>
      ))}
      {form.open ? (
        <div className="space-y-3 rounded border border-border-primary p-3" data-smart-folder-form="">
          <TextField label="Folder name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          <TextField
            label="Search query (e.g. is:unread from:boss)"
            value={form.query}
            onChange={(e) => setForm({ ...form, query: e.target.value })}
          />
          <div>
            <TextField label="Icon name" value={form.icon} onChange={(e) => setForm({ ...form, icon: e.target.value })} />
            <p className="mt-1 text-xs text-text-tertiary">Search, MailOpen, Paperclip, Star, FolderSearch, Inbox, Clock, Tag</p>
          </div>
          <TextField
            label="Color (optional)"
            placeholder="#6366f1"
            value={form.color}
            onChange={(e) => setForm({ ...form, color: e.target.value })}
          />
          <div className="flex gap-2">
            <Button variant="primary" disabled={form.name.trim() === '' || form.query.trim() === ''} onClick={() => void save()}>
              {form.editingId !== null ? 'Update' : 'Save'}
            </Button>
            <Button onClick={() => setForm(CLOSED)}>Cancel</Button>
          </div>
        </div>
      ) : (
        <Button onClick={() => setForm({ ...CLOSED, open: true })}>+ Add smart folder</Button>
      )}
    </div>
  );
}
