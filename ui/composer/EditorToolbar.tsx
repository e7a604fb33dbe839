// Formatting buttons over a rich-text editor: the composer's, and the
// signature and template editors of the settings page.
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import { Fragment, useRef, useState, type ComponentType } from 'react';

import { fileToBase64 } from './attachments';

export interface LinkDialogProps {
  isOpen: boolean;
  onClose(): void;
  onSubmit(values: Record<string, string>): void;
  title: string;
  fields: { key: string; label: string; placeholder?: string }[];
  submitLabel?: string;
}

export interface EditorToolbarProps {
  editor: Editor | null;
  onToggleAiAssist?: () => void;
  aiAssistOpen?: boolean;
  // The frame's text dialog, handed in by whoever mounts the toolbar.
  LinkDialog: ComponentType<LinkDialogProps>;
}

interface ToolButton {
  label: string;
  title: string;
  active?: (e: Editor) => boolean;
  run: (e: Editor) => void;
  separatorAfter?: boolean;
}

const BUTTONS: ToolButton[] = [
  { label: 'B', title: 'Bold (Ctrl+B)', active: (e) => e.isActive('bold'), run: (e) => e.chain().focus().toggleBold().run() },
  { label: 'I', title: 'Italic (Ctrl+I)', active: (e) => e.isActive('italic'), run: (e) => e.chain().focus().toggleItalic().run() },
  { label: 'U', title: 'Underline (Ctrl+U)', active: (e) => e.isActive('underline'), run: (e) => e.chain().focus().toggleUnderline().run() },
  { label: 'S̶', title: 'Strikethrough', active: (e) => e.isActive('strike'), run: (e) => e.chain().focus().toggleStrike().run(), separatorAfter: true },
  ...([1, 2, 3] as const).map(
    (level): ToolButton => ({
      label: `H${level}`,
      title: `H${level}`,
      active: (e) => e.isActive('heading', { level }),
      run: (e) => e.chain().focus().toggleHeading({ level }).run(),
      separatorAfter: level === 3,
    }),
  ),
  { label: '• List', title: '• List', active: (e) => e.isActive('bulletList'), run: (e) => e.chain().focus().toggleBulletList().run() },
  { label: '1. List', title: '1. List', active: (e) => e.isActive('orderedList'), run: (e) => e.chain().focus().toggleOrderedList().run() },
  { label: 'Quote', title: 'Quote', active: (e) => e.isActive('blockquote'), run: (e) => e.chain().focus().toggleBlockquote().run() },
  { label: '< > Code', title: '< > Code', active: (e) => e.isActive('codeBlock'), run: (e) => e.chain().focus().toggleCodeBlock().run(), separatorAfter: true },
  { label: '— Rule', title: '— Rule', run: (e) => e.chain().focus().setHorizontalRule().run() },
];

const buttonClass = (active: boolean) =>
  `rounded px-1.5 py-0.5 text-xs ${active ? 'bg-accent/15 text-accent' : 'text-text-secondary hover:bg-bg-hover'}`;

export function EditorToolbar({ editor, onToggleAiAssist, aiAssistOpen = false, LinkDialog }: EditorToolbarProps) {
  const [linkOpen, setLinkOpen] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  // Re-rendered on every selection change, so the highlights follow the cursor.
  const active = useEditorState({
    editor,
    selector: ({ editor: e }) => (e ? BUTTONS.map((b) => b.active?.(e) ?? false).concat(e.isActive('link')) : []),
  });
  if (!editor) return null;

  const onLink = () => {
    editor.commands.focus();
    if (editor.isActive('link')) editor.chain().focus().unsetLink().run();
    else setLinkOpen(true);
  };

  const onImage = async (files: FileList | null) => {
    const file = files?.[0];
    if (chooser.current) chooser.current.value = '';
    if (!file) return;
    const data = await fileToBase64(file);
    editor.chain().focus().setImage({ src: `data:${file.type || 'image/png'};base64,${data}` }).run();
  };

  return (
    <div className="flex flex-wrap items-center gap-0.5 border-b border-border-primary px-2 py-1" role="toolbar" aria-label="Formatting">
      {BUTTONS.map((b, i) => (
        <Fragment key={b.label}>
          <button type="button" title={b.title} aria-pressed={active?.[i] ?? false} className={buttonClass(active?.[i] ?? false)} onClick={() => b.run(editor)}>
            {b.label}
          </button>
          {b.separatorAfter && <span className="mx-1 h-4 w-px bg-border-primary" />}
        </Fragment>
      ))}
      <button type="button" title="Link" className={buttonClass(active?.[BUTTONS.length] ?? false)} onClick={onLink}>
        Link
      </button>
      <button
        type="button"
        title="Insert image"
        className={buttonClass(false)}
        onClick={() => {
          editor.commands.focus();
          chooser.current?.click();
        }}
      >
        Image
      </button>
      <input ref={chooser} type="file" accept="image/*" className="hidden" data-image-chooser onChange={(e) => void onImage(e.target.files)} />
      <span className="flex-1" />
      {onToggleAiAssist && (
        <button type="button" title="AI Assist" aria-pressed={aiAssistOpen} className={buttonClass(aiAssistOpen)} onClick={onToggleAiAssist}>
          AI
        </button>
      )}
      <button type="button" title="Undo" className={buttonClass(false)} onClick={() => editor.chain().focus().undo().run()}>
        Undo
      </button>
      <button type="button" title="Redo" className={buttonClass(false)} onClick={() => editor.chain().focus().redo().run()}>
        Redo
      </button>
      <LinkDialog
        isOpen={linkOpen}
        onClose={() => setLinkOpen(false)}
        onSubmit={(values) => {
          setLinkOpen(false);
          const url = (values.url ?? '').trim();
          if (url !== '') editor.chain().focus().setLink({ href: url }).run();
        }}
        title="Insert Link"
        fields={[{ key: 'url', label: 'URL', placeholder: 'https://...' }]}
        submitLabel="Insert"
      />
    </div>
  );
}
