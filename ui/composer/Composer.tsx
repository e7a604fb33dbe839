// The one composer of a window: a panel over the page, driven by the
// composer store, working for the window's active account.
import { EditorContent, useEditor, type Editor } from '@tiptap/react';
import { ExternalLink, Maximize2, Minimize2 } from 'lucide-react';
import { useEffect, useRef, useState, type DragEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';

import { useComposerStore } from '../frame/stores/composerStore';
import { pickReplyAlias, type SendAsAlias } from '../providers/hosted/sendAsAliases';
import { pickNewMessageAlias } from './aliasChoice';
import { useAccountStore } from '../store/accountStore';
import { AttachmentPicker } from './AttachmentPicker';
import { toComposerAttachment } from './attachments';
import { closeComposed, discardComposed, sendComposed, signaturePreview } from './composerActions';
import { composerHooks } from './composerHooks';
import { startDraftAutoSave, stopDraftAutoSave } from './draftAutoSave';
import { EditorToolbar } from './EditorToolbar';
import { composerExtensions } from './editorSetup';
import { FromSelector } from './FromSelector';
import { RecipientInput, type ContactSearch } from './RecipientInput';
import { fileToBase64 } from './attachments';
import { inputHandlers } from '../frame/kit/choice';

export interface ComposerData {
  getAliases(accountId: string): Promise<SendAsAlias[]>;
  getDefaultSignature(accountId: string): Promise<{ id: string; body_html: string } | null>;
  searchContacts: ContactSearch;
}

let data: ComposerData = { getAliases: async () => [], getDefaultSignature: async () => null, searchContacts: async () => [] };

export function setComposerData(parts: Partial<ComposerData>): void {
  data = { ...data, ...parts };
}

const TITLES = { new: 'New Message', reply: 'Reply', replyAll: 'Reply All', forward: 'Forward' } as const;

// Pasted image files go into the body as data URLs, like the toolbar's image.
function pasteImages(editor: Editor, files: File[]): boolean {
  const images = files.filter((f) => f.type.startsWith('image/'));
  if (images.length === 0) return false;
  void (async () => {
    for (const file of images) {
      const content = await fileToBase64(file);
      editor.chain().focus().setImage({ src: `data:${file.type};base64,${content}` }).run();
    }
  })().catch((error) => console.error('Failed to paste image:', error));
  return true;
}

export function Composer() {
  const s = useComposerStore(
    useShallow((st) => ({
      isOpen: st.isOpen,
      openCount: st.openCount,
      mode: st.mode,
      to: st.to,
      cc: st.cc,
      bcc: st.bcc,
      subject: st.subject,
      showCcBcc: st.showCcBcc,
      viewMode: st.viewMode,
      fromEmail: st.fromEmail,
      isSaving: st.isSaving,
      lastSavedAt: st.lastSavedAt,
      signatureHtml: st.signatureHtml,
    })),
  );
  const store = useComposerStore.getState();
  const accountId = useAccountStore((st) => st.activeAccountId);
  const account = useAccountStore((st) => st.accounts.find((a) => a.id === st.activeAccountId) ?? null);
  const [aliases, setAliases] = useState<SendAsAlias[]>([]);
  const [aiOpen, setAiOpen] = useState(false);
  const [dragging, setDragging] = useState(false);
  const dragDepth = useRef(0);

  const editor = useEditor({
    extensions: composerExtensions(),
    content: '',
    onUpdate: ({ editor: e }) => {
      useComposerStore.getState().setBodyHtml(e.getHTML());
      composerHooks.afterEditorChange?.(e);
    },
    editorProps: {
      // Ctrl+Enter sends; the editor's own binding would add a line break.
      handleKeyDown: (_view, event) => {
        if (event.key !== 'Enter' || !(event.ctrlKey || event.metaKey)) return false;
        event.preventDefault();
        event.stopPropagation();
        void sendComposed();
        return true;
      },
      attributes: { class: 'prose prose-sm max-w-none min-h-[12rem] px-4 py-3 outline-none', 'data-composer-editor': '' },
      // Files dropped on the editor are the panel's: they become attachments.
      handleDrop: (_view, event) => (event.dataTransfer?.files.length ?? 0) > 0,
      handlePaste: (_view, event) => {
        const files = Array.from(event.clipboardData?.files ?? []);
        return editorRef.current ? pasteImages(editorRef.current, files) : false;
      },
    },
  });
  const editorRef = useRef<Editor | null>(null);
  editorRef.current = editor;

  // Every opening shows what its opener put there, nothing of an earlier message.
  useEffect(() => {
    if (!s.isOpen || !editor) return;
    editor.commands.setContent(useComposerStore.getState().bodyHtml, { emitUpdate: false });
  }, [s.isOpen, s.openCount, editor]);

  // Account data and auto-save, for the account open now; late answers dropped.
  useEffect(() => {
    if (!s.isOpen || !accountId) return;
    let live = true;
    data
      .getDefaultSignature(accountId)
      .then((signature) => {
        if (!live || !signature) return;
        const st = useComposerStore.getState();
        st.setSignatureHtml(signature.body_html);
        st.setSignatureId(signature.id);
      })
      .catch((error) => console.warn('Could not load the default signature for the composer:', error));
    data
      .getAliases(accountId)
      .then((list) => {
        if (!live) return;
        setAliases(list);
        const st = useComposerStore.getState();
        if (st.fromEmail !== null || list.length === 0) return;
        const alias = st.mode === 'new' ? pickNewMessageAlias(list) : pickReplyAlias(list, st.to.join(', '), st.cc.join(', '));
        if (alias) st.setFromEmail(alias.email);
      })
      .catch((error) => console.warn('Could not load the account for the composer:', error));
    startDraftAutoSave(accountId);
    return () => {
      live = false;
      stopDraftAutoSave();
    };
  }, [s.isOpen, s.openCount, accountId]);

  if (!s.isOpen) return null;

  const onDragEnter = (e: DragEvent) => {
    dragDepth.current += 1;
    if (Array.from(e.dataTransfer.types).includes('Files')) setDragging(true);
  };
  const onDragLeave = () => {
    dragDepth.current -= 1;
    if (dragDepth.current <= 0) setDragging(false);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    dragDepth.current = 0;
    setDragging(false);
    const files = Array.from(e.dataTransfer.files);
    void (async () => {
      for (const file of files) useComposerStore.getState().addAttachment(await toComposerAttachment(file));
    })().catch((error) => console.error('Failed to read attachment:', error));
  };

  const full = s.viewMode === 'fullpage';
  const { SignatureSelector, TemplatePicker, ScheduleButton, AiAssistPanel } = composerHooks;
  const noTo = s.to.length === 0;
  return (
    <div
      className={`fixed inset-0 z-40 flex items-end justify-center ${full ? 'p-0' : 'bg-black/20 p-6'}`}
      data-composer-panel
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) void closeComposed();
      }}
    >
      <section
        aria-label="Composer"
        className={`flex flex-col overflow-hidden bg-surface-modal shadow-2xl ${full ? 'h-full w-full' : 'max-h-[85vh] w-full max-w-3xl rounded-lg'} ${dragging ? 'ring-2 ring-accent' : ''}`}
        onDragEnter={onDragEnter}
        onDragLeave={onDragLeave}
        onDragOver={(e) => e.preventDefault()}
        onDrop={onDrop}
        onKeyDown={(e) => {
          if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey)) return;
          e.preventDefault();
          e.stopPropagation();
          void sendComposed();
        }}
        style={{ animation: 'slideUp 200ms ease-out' }}
      >
        <header className="flex items-center gap-2 border-b border-border-primary px-3 py-2">
          <h2 className="flex-1 text-sm font-semibold">{TITLES[s.mode]}</h2>
          <button type="button" title={full ? 'Collapse' : 'Expand'} onClick={() => store.setViewMode(full ? 'modal' : 'fullpage')}>
            {full ? <Minimize2 size={16} aria-hidden="true" /> : <Maximize2 size={16} aria-hidden="true" />}
          </button>
          <button type="button" title="Open in new window" onClick={() => void composerHooks.popOutComposer()}>
            <ExternalLink size={16} aria-hidden="true" />
          </button>
          <button type="button" title="Close" aria-label="Close" onClick={() => void closeComposed()}>
            ×
          </button>
        </header>
        <FromSelector aliases={aliases} selected={s.fromEmail ?? account?.email ?? ''} onChange={(email) => store.setFromEmail(email)} />
        <RecipientInput label="To" addresses={s.to} onChange={(v) => store.setTo(v)} search={data.searchContacts} />
        {s.showCcBcc ? (
          <>
            <RecipientInput label="Cc" addresses={s.cc} onChange={(v) => store.setCc(v)} search={data.searchContacts} />
            <RecipientInput label="Bcc" addresses={s.bcc} onChange={(v) => store.setBcc(v)} search={data.searchContacts} />
          </>
        ) : (
          <button type="button" className="self-start px-3 py-1 text-xs text-accent" onClick={() => store.setShowCcBcc(true)}>
            Cc / Bcc
          </button>
        )}
        <label className="flex items-center gap-2 border-b border-border-primary px-3 py-1.5">
          <span className="text-xs text-text-tertiary">Sub</span>
          <input aria-label="Subject" className="flex-1 bg-transparent text-sm outline-none" placeholder="Subject" value={s.subject} {...inputHandlers((e) => store.setSubject(e.target.value))} />
        </label>
        <EditorToolbar editor={editor} onToggleAiAssist={AiAssistPanel ? () => setAiOpen((o) => !o) : undefined} aiAssistOpen={aiOpen} LinkDialog={composerHooks.LinkDialog} />
        {AiAssistPanel && aiOpen && <AiAssistPanel editor={editor} isReply={s.mode === 'reply' || s.mode === 'replyAll'} onClose={() => setAiOpen(false)} />}
        <div className="min-h-0 flex-1 overflow-y-auto">
          <EditorContent editor={editor} />
          {s.signatureHtml !== '' && (
            <div
              className="mx-4 mb-3 border-t border-border-primary pt-2 text-sm text-text-secondary"
              data-signature-preview
              dangerouslySetInnerHTML={{ __html: signaturePreview(s.signatureHtml) }}
            />
          )}
        </div>
        <AttachmentPicker />
        <footer className="flex items-center gap-3 border-t border-border-primary px-3 py-2 text-xs">
          <span className="text-text-tertiary" data-sender>
            {s.fromEmail ?? account?.email ?? 'No account'}
          </span>
          <span className="text-text-tertiary" data-save-state>
            {s.isSaving ? 'Saving...' : s.lastSavedAt !== null ? 'Draft saved' : ''}
          </span>
          {SignatureSelector && <SignatureSelector />}
          {TemplatePicker && <TemplatePicker editor={editor} />}
          <span className="flex-1" />
          <button type="button" className="rounded px-3 py-1.5 text-text-secondary hover:bg-bg-hover" onClick={() => void discardComposed()}>
            Discard
          </button>
          <button
            type="button"
            className="rounded bg-accent px-4 py-1.5 font-medium text-white disabled:opacity-50"
            disabled={noTo}
            onClick={() => void sendComposed()}
          >
            Send
          </button>
          {ScheduleButton && <ScheduleButton disabled={noTo} />}
        </footer>
        {dragging && <div className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm font-medium text-accent">Drop files to attach</div>}
      </section>
    </div>
  );
}
