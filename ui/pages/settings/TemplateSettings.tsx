// The selected account's templates and the shared ones: list, add, edit,
// delete; the subject and the typed shortcut are optional.
import { Pencil, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';

import { Button, TextField } from '../../frame/kit';
import { useAccountStore } from '../../store/accountStore';
import { deleteTemplate, getTemplatesForAccount, insertTemplate, updateTemplate, type TemplateRow } from '../../store/templates';
import { SettingsSection } from './blocks';
import { BodyBox, BodyToolbar, EditorContent, useBodyEditor } from './RichBodyEditor';
import { TemplateVariableMenu } from './TemplateVariableMenu';

interface TemplateForm {
  open: boolean;
  editingId: string | null;
  name: string;
  subject: string;
  shortcut: string;
}

const CLOSED: TemplateForm = { open: false, editingId: null, name: '', subject: '', shortcut: '' };

// A blank optional field stores no value.
export function optionalText(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

export function TemplateSettings() {
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [rows, setRows] = useState<TemplateRow[]>([]);
  const [form, setForm] = useState<TemplateForm>(CLOSED);
  const editor = useBodyEditor('Write your template...');

  const reload = useCallback(async () => {
    if (accountId === null) return setRows([]);
    try {
      setRows(await getTemplatesForAccount(accountId));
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
  const save = async () => {
    const name = form.name.trim();
    if (accountId === null || name === '') return;
    const fields = { name, subject: optionalText(form.subject), bodyHtml: editor?.getHTML() ?? '', shortcut: optionalText(form.shortcut) };
    try {
      if (form.editingId !== null) await updateTemplate(form.editingId, fields);
      else await insertTemplate({ accountId, ...fields });
    } catch {
      return;
    }
    reset();
    await reload();
  };
  const edit = (row: TemplateRow) => {
    setForm({ open: true, editingId: row.id, name: row.name, subject: row.subject ?? '', shortcut: row.shortcut ?? '' });
    editor?.commands.setContent(row.body_html);
  };
  const remove = async (row: TemplateRow) => {
    try {
      await deleteTemplate(row.id);
    } catch {
      return;
    }
    if (form.editingId === row.id) reset();
    await reload();
  };

  return (
    <SettingsSection title="Templates">
      {rows.map((row) => (
        <div key={row.id} className="flex items-center gap-2" data-template-row={row.name}>
          <div className="flex-1">
            <div className="flex items-center gap-2 text-sm text-text-primary">
              {row.name}
              {row.shortcut !== null && <kbd className="rounded border border-border-primary px-1 text-xs">{row.shortcut}</kbd>}
            </div>
            {row.subject !== null && <div className="text-xs text-text-tertiary">{row.subject}</div>}
          </div>
          <Button variant="ghost" iconOnly size="xs" title="Edit" aria-label={`Edit ${row.name}`} icon={<Pencil size={13} />} onClick={() => edit(row)} />
          <Button variant="ghost" iconOnly size="xs" title="Delete" aria-label={`Delete ${row.name}`} icon={<Trash2 size={13} />} onClick={() => void remove(row)} />
        </div>
      ))}
      <div hidden={!form.open} className="space-y-2" data-template-form="">
        <TextField placeholder="Template name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
        <TextField placeholder="Subject (optional)" value={form.subject} onChange={(e) => setForm({ ...form, subject: e.target.value })} />
        <BodyBox header={<BodyToolbar editor={editor} />}>
          <EditorContent editor={editor} />
        </BodyBox>
        <TemplateVariableMenu editor={editor} />
        <TextField
          placeholder="Shortcut (optional, e.g. /thanks)"
          value={form.shortcut}
          onChange={(e) => setForm({ ...form, shortcut: e.target.value })}
        />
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
        <button
          type="button"
          className="text-xs text-accent hover:underline"
          onClick={() => {
            editor?.commands.clearContent();
            setForm({ ...CLOSED, open: true });
          }}
        >
          + Add template
        </button>
      )}
    </SettingsSection>
  );
}
