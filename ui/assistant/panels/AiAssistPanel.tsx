// "AI Assist" in the composer: write from instructions, draft a reply to the
// conversation, or rewrite the text. Every result replaces the editor's
// content in one undoable step, after the HTML was made safe.
import type { Editor } from '@tiptap/core';
import { closeHistory } from '@tiptap/pm/history';
import { Sparkles, X } from 'lucide-react';
import { useEffect, useState, type KeyboardEvent } from 'react';
import { useComposerStore } from '../../frame/stores/composerStore';
import { useAccountStore } from '../../store/accountStore';
import { getMessagesForThread } from '../../store/messages';
import { editorSafeHtml } from '../editorHtml';
import { messageBlockText } from '../format';
import { composeFromPrompt, generateReply, transformText, type TransformMode } from '../service';
import { useAiAvailable } from './useAvailable';
import { inputHandlers } from '../../frame/kit/choice';

export interface AiAssistPanelProps {
  editor: Editor | null;
  isReply: boolean;
  // Each message of the conversation as one From/Date/body text.
  threadMessages?: string[];
  onClose?(): void;
}

const TRANSFORMS: [TransformMode, string][] = [
  ['improve', 'Improve'],
  ['shorten', 'Shorter'],
  ['formalize', 'Formal'],
];

export function replaceEditorContent(editor: Editor, html: string): void {
  // One transaction in a history step of its own: one Ctrl+Z brings back
  // exactly the text before, even right after the user typed.
  editor
    .chain()
    .focus()
    .command(({ tr }) => {
      closeHistory(tr);
      return true;
    })
    .setContent(editorSafeHtml(html), { emitUpdate: true })
    .run();
  useComposerStore.getState().setBodyHtml(editor.getHTML());
}

const messageOf = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : fallback;

export function AiAssistPanel({ editor, isReply, threadMessages, onClose }: AiAssistPanelProps) {
  const available = useAiAvailable();
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const messages = threadMessages ?? [];

  const run = async (work: () => Promise<string>, fallback: string, clearInput: boolean) => {
    setError('');
    setBusy(true);
    try {
      const html = await work();
      if (editor) replaceEditorContent(editor, html);
      if (clearInput) setText('');
    } catch (failure) {
      setError(messageOf(failure, fallback));
    } finally {
      setBusy(false);
    }
  };

  const generate = () => {
    if (busy) return;
    if (isReply) {
      if (messages.length === 0) return;
      const instructions = text.trim();
      void run(() => generateReply(messages, instructions || undefined), 'AI generation failed', true);
    } else {
      const prompt = text.trim();
      if (prompt === '') return;
      void run(() => composeFromPrompt(prompt), 'AI generation failed', true);
    }
  };

  const transform = (mode: TransformMode) => {
    if (!editor || busy) return;
    const html = editor.getHTML();
    if (html === '' || html === '<p></p>') return;
    void run(() => transformText(html, mode), 'AI transform failed', false);
  };

  if (available !== true) return null;
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      generate();
    }
  };
  const generateDisabled = busy || (isReply ? messages.length === 0 : text.trim() === '');
  return (
    <div className="border-b border-border px-3 py-2 text-sm" data-testid="ai-assist">
      <div className="mb-2 flex items-center gap-2 font-medium">
        <Sparkles size={14} aria-hidden />
        <span className="flex-1">AI Assist</span>
        {onClose && (
          <button type="button" aria-label="Close" onClick={onClose}>
            <X size={14} aria-hidden />
          </button>
        )}
      </div>
      <div className="flex gap-2">
        <input
          className="flex-1 rounded border border-border px-2 py-1"
          value={text}
          placeholder={isReply ? 'Instructions for reply (optional)...' : 'Describe what to write...'}
          {...inputHandlers((e) => setText(e.target.value))}
          onKeyDown={onKey}
          data-testid="ai-assist-input"
        />
        <button type="button" disabled={generateDisabled} onClick={generate} data-testid="ai-assist-generate">
          {busy ? '...' : isReply ? 'Generate Reply' : 'Generate'}
        </button>
      </div>
      <div className="mt-2 flex items-center gap-2">
        <span>Transform:</span>
        {TRANSFORMS.map(([mode, label]) => (
          <button key={mode} type="button" className="rounded border border-border px-2" onClick={() => transform(mode)} data-testid={`ai-transform-${mode}`}>
            {label}
          </button>
        ))}
      </div>
      {error !== '' && (
        <p className="mt-2 text-danger" role="alert" data-testid="ai-assist-error">
          {error}
        </p>
      )}
    </div>
  );
}

// The composer's panel: in the reply modes it reads the conversation the
// reply belongs to from the store, oldest first.
export function ComposerAiAssistPanel(props: { editor: Editor | null; isReply: boolean; onClose(): void }) {
  const threadId = useComposerStore((s) => s.threadId);
  const accountId = useAccountStore((s) => s.activeAccountId);
  const [texts, setTexts] = useState<string[]>([]);
  useEffect(() => {
    if (!props.isReply || !threadId || !accountId) return setTexts([]);
    let live = true;
    getMessagesForThread(accountId, threadId)
      .then((rows) => live && setTexts(rows.map(messageBlockText)))
      .catch((error: unknown) => console.error('Failed to read the conversation for AI Assist:', error));
    return () => {
      live = false;
    };
  }, [props.isReply, threadId, accountId]);
  return <AiAssistPanel {...props} threadMessages={texts} />;
}
