// Inserts a template variable's text at the editor's cursor; the variables
// are filled in when the template is used, not here.
import type { Editor } from '@tiptap/react';
import { ChevronDown } from 'lucide-react';
import { useState } from 'react';

import { TEMPLATE_VARIABLES } from '../../composer/templateVariables';

export function TemplateVariableMenu({ editor }: { editor: Editor | null }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="relative inline-block">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex items-center gap-1 rounded px-2 py-1 text-xs text-text-secondary hover:bg-bg-hover"
      >
        Insert variable
        <ChevronDown size={12} className={open ? 'rotate-180' : ''} />
      </button>
      {open && (
        <div role="menu" className="absolute left-0 top-full z-10 mt-1 min-w-[220px] rounded-md border border-border-primary bg-bg-primary py-1 shadow-lg">
          {TEMPLATE_VARIABLES.map((v) => (
            <button
              key={v.key}
              type="button"
              role="menuitem"
              data-variable={v.key}
              onClick={() => {
                editor?.chain().focus().insertContent(v.key).run();
                setOpen(false);
              }}
              className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-xs hover:bg-bg-hover"
            >
              <code className="text-accent">{v.key}</code>
              <span className="text-text-tertiary">{v.description}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
