// The selected account's signatures: list, add, edit in a rich editor or as
// HTML source, mark one as the default, delete.
import { Code, Pencil, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';

import { Button, TextField } from '../../frame/kit';
import { useAccountStore } from '../../store/accountStore';
import { deleteSignature, getSignaturesForAccount, insertSignature, updateSignature, type SignatureRow } from '../../store/signatures';
import { SettingsSection } from './blocks';
import { BodyBox, BodyToolbar, EditorContent, useBodyEditor } from './RichBodyEditor';
import { inputHandlers } from '../../frame/kit/choice';

interface SignatureForm {
  open: boolean;
  editingId: string | null;
  name: string;
  isDefault: boolean;
  sourceMode: boolean;
  source: string;
}

const CLOSED: SignatureForm = { open: false, editingId: null, name: '', isDefault: false, sourceMode: false, source: '' };

export function SignatureSettings() {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [rows, setRows] = useState<SignatureRow[]>([]);
  const [form, setForm] = useState<SignatureForm>(CLOSED);
  const editor = useBodyEditor('Write your signature...');

  const reload = useCallback(async () => {
    if (accountId === null) return setRows([]);
    try {
      setRows(await getSignaturesForAccount(accountId));
    } catch {
      // The list stays as it was.
    }
  }, [accountId]);
  useEffect(() => {
    void reload();
  }, [reload]);

  const reset = () => {
    setForm(CLOSED);
    editor?.commands.clearContent();
  };
  const toggleSource = () => {
    // An empty editor still says "<p></p>"; the source starts empty then.
    if (!form.sourceMode) setForm({ ...form, sourceMode: true, source: editor === null || editor.isEmpty ? '' : editor.getHTML() });
    else {
      editor?.commands.setContent(form.source);
      setForm({ ...form, sourceMode: false });
    }
  };
  const save = async () => {
    const name = form.name.trim();
    if (accountId === null || name === '') return;
    const bodyHtml = form.sourceMode ? form.source : (editor?.getHTML() ?? '');
    try {
      if (form.editingId !== null) await updateSignature(form.editingId, { name, bodyHtml, isDefault: form.isDefault });
      else await insertSignature({ accountId, name, bodyHtml, isDefault: form.isDefault });
    } catch {
      return;
    }
    reset();
    await reload();
  };
  const edit = (row: SignatureRow) => {
    setForm({ open: true, editingId: row.id, name: row.name, isDefault: row.is_default === 1, sourceMode: false, source: '' });
    editor?.commands.setContent(row.body_html);
  };
  const remove = async (row: SignatureRow) => {
    try {
      await deleteSignature(row.id);
    } catch {
      return;
    }
    if (form.editingId === row.id) reset();
    await reload();
  };

  return (
    <SettingsSection title="Signatures">
      {rows.map((row) => (
        <div key={row.id} className="flex items-center gap-2" data-signature-row={row.name}>
          <span className="flex-1 text-sm text-text-primary">{row.name}</span>
          {row.is_default === 1 && <span className="rounded bg-accent-light px-1.5 text-xs text-accent">Default</span>}
          <Button variant="ghost" iconOnly size="xs" title="Edit" aria-label={`Edit ${row.name}`} icon={<Pencil size={13} />} onClick={() => edit(row)} />
          <Button variant="ghost" iconOnly size="xs" title="Delete" aria-label={`Delete ${row.name}`} icon={<Trash2 size={13} />} onClick={() => void remove(row)} />
        </div>
      ))}
      <div hidden={!form.open} className="space-y-2" data-signature-form="">
        <TextField placeholder="Signature name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
        <BodyBox
          header={
            <>
              {form.sourceMode ? <span className="text-xs text-text-tertiary">HTML source</span> : <BodyToolbar editor={editor} />}
              <Button
                variant="ghost"
                iconOnly
                size="xs"
                title={form.sourceMode ? 'Switch to visual editor' : 'Edit HTML source'}
                aria-label={form.sourceMode ? 'Switch to visual editor' : 'Edit HTML source'}
                icon={<Code size={13} />}
                onClick={toggleSource}
              />
            </>
          }
        >
          <div hidden={form.sourceMode}>
            <EditorContent editor={editor} />
          </div>
          {form.sourceMode && (
            <textarea
              aria-label="HTML source"
              spellCheck={false}
              value={form.source}
              {...inputHandlers((e) => setForm({ ...form, source: e.target.value }))}
              className="block min-h-[6rem] w-full bg-transparent px-3 py-2 font-mono text-xs text-text-primary outline-none"
            />
          )}
        </BodyBox>
        <label className="flex items-center gap-2 text-sm text-text-secondary">
          <input type="checkbox" checked={form.isDefault} onChange={(e) => setForm({ ...form, isDefault: e.target.checked })} />
          Set as default
        </label>
        <div className="flex gap-2">
          <Button variant="primary" disabled={form.name.trim() === ''} onClick={() => void save()}>
            {form.editingId !== null ? 'Update' : 'Save'}
          </Button>
          <Button variant="secondary" onClick={reset}>
            Cancel
          </Button>
        </div>
      </div>
      {!form.open && (
        <button type="button" className="text-xs text-accent hover:underline" onClick={() => {
            editor?.commands.clearContent();
            setForm({ ...CLOSED, open: true });
          }}>
          + Add signature
        </button>
      )}
    </SettingsSection>
  );
}
