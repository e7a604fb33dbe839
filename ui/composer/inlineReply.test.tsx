// @vitest-environment jsdom
// The inline reply: whom it answers, its subject, and its keys, Undo and
// failures against the send queue.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../store/settings', () => ({ getSetting: vi.fn(async (key: string) => (key === 'undo_send_delay_seconds' ? delaySeconds : null)) }));
vi.mock('../store/signatures', () => ({ getDefaultSignature: vi.fn(async () => null) }));
let delaySeconds: string | null = '5';

// Opening the reply focuses the editor a moment later, and the editor then
// scrolls its selection into view through Range rectangles, which jsdom has
// no layout for. Whether that lands inside a test or after it depends on how
// busy the machine is, so ranges here measure as empty boxes.
const noBox = () => new DOMRect(0, 0, 0, 0);
Range.prototype.getBoundingClientRect = noBox;
Range.prototype.getClientRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;

import { useAccountStore } from '../store/accountStore';
import type { MessageRow } from '../store/messages';
import type { ThreadItem } from '../store/threadStore';
import { useComposerStore } from '../frame/stores/composerStore';
import { buildReplyRequest } from '../views/thread/replies';
import { undoNewestSend } from './composerActions';
import { INLINE_REPLY_EVENT, InlineReply } from './InlineReply';
import { inlineRecipients, inlineSubject } from './inlineReply';
import { inlineReplyHooks, installInlineReplyHooks, type InlineReplyHooks } from './inlineReplyHooks';
import { resetSendQueueForTests, sendQueue, setDeliveryDeps } from './sendQueue';

const sendButton = (_editor?: HTMLElement) =>
  screen.getAllByRole('button', { name: 'Forward' }).find((b) => b.getAttribute('role') !== 'tab') as HTMLButtonElement;

const message = (overrides: Partial<MessageRow> = {}): MessageRow =>
  ({
    id: 'm2',
    account_id: 'acc',
    thread_id: 't1',
    from_address: 'sender@example.org',
    from_name: 'Sender',
    to_addresses: 'me@example.org, two@example.org, Three@example.org',
    cc_addresses: 'ME@example.org, cc@example.org',
    bcc_addresses: null,
    reply_to: null,
    subject: 'Plans',
    date: 0,
    body_text: 'The plan is <ready>',
    body_html: null,
    ...overrides,
  }) as MessageRow;

describe('whom the inline reply answers', () => {
  it.each<[string, Partial<MessageRow>, 'reply' | 'replyAll' | 'forward', string[], string[]]>([
    ['reply: the sender only', {}, 'reply', ['sender@example.org'], []],
    ['reply: Reply-To wins over From', { reply_to: 'list@example.org' }, 'reply', ['list@example.org'], []],
    ['reply all: without the own address, in any case', {}, 'replyAll', ['sender@example.org', 'two@example.org', 'Three@example.org'], ['cc@example.org']],
    ['reply all: repeats dropped', { to_addresses: 'sender@example.org, two@example.org, two@example.org' }, 'replyAll', ['sender@example.org', 'two@example.org'], ['cc@example.org']],
    ['reply all: a Cc entry also in To stays in Cc', { cc_addresses: 'two@example.org, me@example.org' }, 'replyAll', ['sender@example.org', 'two@example.org', 'Three@example.org'], ['two@example.org']],
    ['forward: nobody', {}, 'forward', [], []],
  ])('%s', (_, overrides, mode, to, cc) => {
    expect(inlineRecipients(message(overrides), mode, 'me@example.org')).toEqual({ to, cc });
  });

  it.each([
    ['Plans', 'reply', 'Re: Plans'],
    ['Re: Plans', 'reply', 'Re: Plans'],
    ['re: Plans', 'replyAll', 'Re: re: Plans'],
    ['Fwd: Plans', 'forward', 'Fwd: Plans'],
    ['Plans', 'forward', 'Fwd: Plans'],
  ] as const)('subject %j in %s → %j', (subject, mode, expected) => {
    expect(inlineSubject(subject, mode)).toBe(expected);
  });
});

describe('the inline reply in the page', () => {
  const thread = { id: 't1', accountId: 'acc', subject: 'Plans' } as ThreadItem;
  let sends: string[];
  let failWith: string | null;

  beforeEach(() => {
    delaySeconds = '5';
    sends = [];
    failWith = null;
    useAccountStore.getState().setAccounts([{ id: 'acc', email: 'me@example.org', displayName: 'Me', avatarUrl: null, isActive: true, provider: 'imap' }]);
    setDeliveryDeps({
      sendEmail: async (_account, raw) => {
        if (failWith) return { success: false, error: failWith };
        sends.push(raw);
        return { success: true };
      },
      upsertContact: async () => {},
      sendAndArchive: () => false,
      settled: () => {},
    });
  });
  afterEach(() => {
    cleanup();
    useComposerStore.getState().closeComposer();
    resetSendQueueForTests();
    vi.useRealTimers();
  });

  const renderReply = () => {
    render(
      <>
        <textarea aria-label="Elsewhere" />
        <InlineReply thread={thread} messages={[message({ id: 'm1' }), message()]} accountId="acc" noReply={false} onSent={() => {}} />
      </>,
    );
  };
  const editorElement = () => document.querySelector('[data-inline-editor] [contenteditable]') as HTMLElement;
  const typeText = async (text: string) => {
    await waitFor(() => expect(editorElement()).not.toBeNull());
    editorElement().innerHTML = `<p>${text}</p>`;
    await act(async () => {
      fireEvent.input(editorElement());
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
  };

  it('Ctrl+Enter and Escape outside the inline editor leave it alone', async () => {
    renderReply();
    fireEvent.click(screen.getByRole('button', { name: 'Reply All' }));
    await typeText('Keep me');
    const elsewhere = screen.getByLabelText('Elsewhere');
    fireEvent.keyDown(elsewhere, { key: 'Enter', ctrlKey: true });
    fireEvent.keyDown(elsewhere, { key: 'Escape' });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(sendQueue.getState().pending).toHaveLength(0);
    expect(editorElement().textContent).toBe('Keep me');
    expect(document.querySelector('[data-inline-recipients]')?.textContent).toBe('to sender@example.org, two@example.org, Three@example.org');
  });

  it('Ctrl+Enter in the editor hands it to the queue; Undo brings the text back', async () => {
    renderReply();
    fireEvent.click(screen.getByRole('button', { name: 'Reply' }));
    await typeText('Undo me');
    await act(async () => {
      fireEvent.keyDown(editorElement(), { key: 'Enter', ctrlKey: true });
    });
    await waitFor(() => expect(sendQueue.getState().pending).toHaveLength(1));
    expect(document.querySelector('[data-inline-reply]')?.getAttribute('data-inline-reply')).toBe('closed');
    await act(async () => {
      await undoNewestSend();
    });
    await waitFor(() => expect(editorElement()?.textContent).toBe('Undo me'));
    expect(sends).toEqual([]);
  });

  it('a failed send brings the text back into the editor', async () => {
    delaySeconds = null;
    failWith = 'permanent error (550): no such user';
    vi.spyOn(console, 'error').mockImplementation(() => {});
    renderReply();
    fireEvent.click(screen.getByRole('button', { name: 'Reply' }));
    await typeText('Try again');
    await act(async () => {
      fireEvent.keyDown(editorElement(), { key: 'Enter', ctrlKey: true });
    });
    await waitFor(() => expect(editorElement()?.textContent).toBe('Try again'));
    expect(sendQueue.getState().failures.map((f) => f.error)).toEqual(['permanent error (550): no such user']);
  });

  // The inline box has no recipient field: its Forward goes on in the full
  // composer with the original below the typed text, as the toolbar builds it.
  it.each([
    ['the Forward button', (editor: HTMLElement) => fireEvent.click(sendButton(editor))],
    ['Ctrl+Enter', (editor: HTMLElement) => fireEvent.keyDown(editor, { key: 'Enter', ctrlKey: true })],
    ['Expand', () => fireEvent.click(screen.getByRole('button', { name: 'Expand' }))],
  ])('forward through %s opens the composer with the original', async (_, act2) => {
    renderReply();
    fireEvent.click(screen.getByRole('button', { name: 'Forward' }));
    await typeText('FYI');
    act2(editorElement());
    const original = message({ body_text: 'The plan is <ready>', body_html: null });
    const composer = useComposerStore.getState();
    expect(composer.isOpen).toBe(true);
    expect(composer.mode).toBe('forward');
    expect(composer.to).toEqual([]);
    expect(composer.subject).toBe('Fwd: Plans');
    const toolbars = buildReplyRequest({ ...original, id: 'm2', thread_id: 't1' }, 'forward', { remoteImagesShown: false });
    expect(composer.bodyHtml.startsWith('<p>FYI')).toBe(true);
    expect(composer.bodyHtml.endsWith(toolbars.bodyHtml ?? '')).toBe(true);
    expect(composer.bodyHtml).toContain('---------- Forwarded message ---------');
    expect(composer.bodyHtml).toContain('The plan is &lt;ready&gt;');
    expect(sendQueue.getState().pending).toHaveLength(0);
  });

  describe('the assistant\'s draft', () => {
    let undoHooks: InlineReplyHooks;
    let drafts: { generated: string; regenerated: () => Promise<string | null> };
    beforeEach(() => {
      undoHooks = { ...inlineReplyHooks };
      drafts = { generated: '<p>First draft</p>', regenerated: async () => '<p>Second draft</p>' };
      installInlineReplyHooks({
        isAutoDraftEnabled: async () => true,
        generateAutoDraft: async () => drafts.generated,
        regenerateAutoDraft: () => drafts.regenerated(),
      });
    });
    afterEach(() => installInlineReplyHooks(undoHooks));
    const draftButtons = () => ['Regenerate', 'Clear'].filter((name) => screen.queryByRole('button', { name }) !== null);

    it('offers Regenerate and Clear with a draft: Regenerate replaces the text, Clear empties the editor', async () => {
      renderReply();
      fireEvent.click(screen.getByRole('button', { name: 'Reply' }));
      await waitFor(() => expect(editorElement()?.textContent).toBe('First draft'));
      // The draft's buttons come with the render after the editor takes its text.
      await waitFor(() => expect(draftButtons()).toEqual(['Regenerate', 'Clear']));
      expect(screen.getByRole('button', { name: 'Regenerate' }).getAttribute('title')).toBe('Regenerate AI draft');

      fireEvent.click(screen.getByRole('button', { name: 'Regenerate' }));
      await waitFor(() => expect(editorElement().textContent).toBe('Second draft'));
      await waitFor(() => expect(draftButtons()).toEqual(['Regenerate', 'Clear']));

      fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
      expect(editorElement().textContent).toBe('');
      expect(draftButtons()).toEqual([]);
    });

    it('drops a new draft that arrives after the user typed, and offers nothing in Forward', async () => {
      let answer: (html: string) => void = () => {};
      drafts.regenerated = () => new Promise((resolve) => (answer = resolve));
      renderReply();
      fireEvent.click(screen.getByRole('button', { name: 'Reply All' }));
      await waitFor(() => expect(draftButtons()).toEqual(['Regenerate', 'Clear']));
      fireEvent.click(screen.getByRole('button', { name: 'Regenerate' }));
      await waitFor(() => expect((screen.getByRole('button', { name: 'Regenerate' }) as HTMLButtonElement).disabled).toBe(true));
      await typeText('My own words');
      await act(async () => answer('<p>Late draft</p>'));
      expect(editorElement().textContent).toBe('My own words');

      fireEvent.click(screen.getByRole('tab', { name: 'Forward' }));
      expect(draftButtons()).toEqual([]);
    });
  });

  describe('a request naming a thread', () => {
    const other = { id: 't2', accountId: 'acc', subject: 'Other plans' } as ThreadItem;
    const otherMessages = [message({ id: 'o1', thread_id: 't2', from_address: 'other@example.org', subject: 'Other plans' })];
    const ask = (detail: Record<string, unknown>) =>
      act(async () => {
        window.dispatchEvent(new CustomEvent(INLINE_REPLY_EVENT, { detail }));
      });
    const state = () => document.querySelector('[data-inline-reply]')?.getAttribute('data-inline-reply');

    it('is ignored under another thread, and opens that thread\'s reply once it is shown', async () => {
      const { rerender } = render(<InlineReply thread={thread} messages={[message()]} accountId="acc" noReply={false} onSent={() => {}} />);
      await ask({ threadId: 't2', accountId: 'acc', mode: 'reply' });
      expect(state()).toBe('closed');
      rerender(<InlineReply thread={other} messages={otherMessages} accountId="acc" noReply={false} onSent={() => {}} />);
      await waitFor(() => expect(state()).toBe('reply'));
      expect(document.querySelector('[data-inline-recipients]')?.textContent).toBe('to other@example.org');
    });

    it('opens under its own thread; one without a thread opens the shown one', async () => {
      for (const detail of [{ threadId: 't1', mode: 'replyAll' }, { mode: 'replyAll' }]) {
        render(<InlineReply thread={thread} messages={[message()]} accountId="acc" noReply={false} onSent={() => {}} />);
        await ask(detail);
        expect(state()).toBe('replyAll');
        cleanup();
      }
    });

    it('is not replayed when the thread is shown again later', async () => {
      const { rerender } = render(<InlineReply thread={thread} messages={[message()]} accountId="acc" noReply={false} onSent={() => {}} />);
      await ask({ threadId: 't2', mode: 'reply' });
      rerender(<InlineReply thread={other} messages={otherMessages} accountId="acc" noReply={false} onSent={() => {}} />);
      await waitFor(() => expect(state()).toBe('reply'));
      cleanup();
      render(<InlineReply thread={other} messages={otherMessages} accountId="acc" noReply={false} onSent={() => {}} />);
      expect(state()).toBe('closed');
    });
  });
});
