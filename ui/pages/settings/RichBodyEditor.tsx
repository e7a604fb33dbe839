// The rich-text box shared by the signature and template editors: the
// composer's editor and its formatting toolbar.
import { EditorContent, useEditor, type Editor } from '@tiptap/react';
import type { ReactNode } from 'react';

import { EditorToolbar } from '../../composer/EditorToolbar';
import { composerExtensions } from '../../composer/editorSetup';
import { InputDialog } from '../../frame/kit';

export function useBodyEditor(placeholder: string): Editor | null {
  return useEditor({
    extensions: composerExtensions(placeholder),
    content: '',
    editorProps: { attributes: { class: 'prose prose-sm max-w-none min-h-[6rem] px-3 py-2 outline-none', 'data-settings-editor': '' } },
  });
}

export function BodyToolbar({ editor }: { editor: Editor | null }) {
  return <EditorToolbar editor={editor} LinkDialog={InputDialog} />;
}

export function BodyBox({ header, children }: { header: ReactNode; children: ReactNode }) {
  return (
    <div className="rounded-md border border-border-primary bg-bg-tertiary">
      <div className="flex items-center justify-between border-b border-border-primary px-2 py-1">{header}</div>
      {children}
    </div>
  );
}

export { EditorContent };
