// The composer footer's signature choice and template menu.
import type { Editor } from '@tiptap/core';
import { useEffect, useRef, useState } from 'react';

import { choiceHandlers } from '../frame/kit';
import { useComposerStore } from '../frame/stores/composerStore';
import { useAccountStore } from '../store/accountStore';
import { getSignaturesForAccount, type SignatureRow } from '../store/signatures';
import { getTemplatesForAccount, type TemplateRow } from '../store/templates';
import { fillTemplate, setShortcutTemplates } from './templateShortcuts';

export function SignatureSelector() {
  const isOpen = useComposerStore((s) => s.isOpen);
  const signatureId = useComposerStore((s) => s.signatureId);
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [signatures, setSignatures] = useState<SignatureRow[]>([]);

  useEffect(() => {
    setSignatures([]);
    if (!isOpen || !accountId) return;
    let current = true;
    getSignaturesForAccount(accountId)
      .then((rows) => current && setSignatures(rows))
      .catch((error) => console.warn('Signatures could not be read:', error));
    return () => {
      current = false;
    };
  }, [isOpen, accountId]);

  if (signatures.length === 0) return null;
  const choose = (id: string) => {
    const store = useComposerStore.getState();
    const chosen = signatures.find((s) => s.id === id);
    store.setSignatureId(chosen?.id ?? null);
    store.setSignatureHtml(chosen?.body_html ?? '');
  };
  return (
    <select
      aria-label="Signature"
      className="rounded border border-border-primary bg-bg-primary px-1 py-0.5 text-xs text-text-secondary"
      value={signatureId ?? ''}
      {...choiceHandlers(choose)}
    >
      <option value="">No signature</option>
      {signatures.map((s) => (
        <option key={s.id} value={s.id}>
          {s.name}
        </option>
      ))}
    </select>
  );
}

// A template's subject fills only the empty subject of a new message.
export function applyTemplateSubject(template: Pick<TemplateRow, 'subject'>): void {
  const store = useComposerStore.getState();
  if (store.mode === 'new' && store.subject === '' && template.subject) store.setSubject(template.subject);
}

export function TemplatePicker({ editor }: { editor: Editor | null }) {
  const isOpen = useComposerStore((s) => s.isOpen);
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [templates, setTemplates] = useState<TemplateRow[]>([]);
  const [listOpen, setListOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setTemplates([]);
    setShortcutTemplates([]);
    if (!isOpen || !accountId) return;
    let current = true;
    getTemplatesForAccount(accountId)
      .then((rows) => {
        if (!current) return;
        setTemplates(rows);
        setShortcutTemplates(rows);
      })
      .catch((error) => console.warn('Templates could not be read:', error));
    return () => {
      current = false;
    };
  }, [isOpen, accountId]);

  useEffect(() => {
    if (!listOpen) return;
    const outside = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setListOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [listOpen]);

  if (templates.length === 0) return null;
  const choose = (template: TemplateRow) => {
    if (!editor) return;
    applyTemplateSubject(template);
    setListOpen(false);
    void fillTemplate(template.body_html)
      .then((html) => editor.chain().focus().insertContent(html).run())
      .catch((error) => console.warn('Template could not be filled in:', error));
  };
  return (
    <div ref={root} className="relative">
      <button type="button" className="rounded px-2 py-1 text-text-secondary hover:bg-bg-hover" onClick={() => setListOpen((o) => !o)}>
        Templates
      </button>
      {listOpen && (
        <ul role="menu" className="absolute bottom-full left-0 mb-1 max-h-64 w-64 overflow-y-auto rounded-md border border-border-primary bg-bg-primary shadow-lg">
          {templates.map((t) => (
            <li key={t.id}>
              <button type="button" role="menuitem" className="block w-full px-3 py-2 text-left hover:bg-bg-hover" onClick={() => choose(t)}>
                <span className="block text-sm text-text-primary">{t.name}</span>
                {t.subject && <span className="block truncate text-xs text-text-tertiary">{t.subject}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
