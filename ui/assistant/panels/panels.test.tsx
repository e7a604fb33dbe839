// @vitest-environment jsdom
// The assistant's panels at the AI fake, with the composer's own editor:
// what each shows, what it sends, and what reaches the editor.
import { Editor } from '@tiptap/core';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { composerExtensions } from '../../composer/editorSetup';
import { useComposerStore } from '../../frame/stores/composerStore';
import { useAccountStore } from '../../store/accountStore';
import type { MessageRow } from '../../store/messages';
import { upsertMessage } from '../../store/messages';
import { getDb } from '../../store/store';
import { messageRecord, threadRecord } from '../../store/testing/mail';
import { upsertThread } from '../../store/threads';
import { isNoReplySender } from '../../views/message/noReply';
import { ASK_FAILED_ANSWER } from '../askInbox';
import { CUT_SHORT_TEXT } from '../service';
import { ACCOUNT, useAiFixture } from '../testing/fixture';
import { AiAssistPanel, ComposerAiAssistPanel } from './AiAssistPanel';
import { AskInbox } from './AskInbox';
import { QuickRepliesPanel } from './QuickRepliesPanel';
import { ThreadSummaryPanel } from './ThreadSummaryPanel';

const fx = useAiFixture();

const chat = (content: string, finish = 'stop') => ({
  choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: finish }],
});

async function answers(...list: ReturnType<typeof chat>[]): Promise<void> {
  await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-panels' });
  for (const body of list) await fx.fake().script('openai', { body });
}

const requestCount = async () => (await fx.fake().requests()).length;

let threadNo = 0;
// The rows made after this call belong to the thread it returns.
const nextThread = () => `th-${++threadNo}`;

function row(id: string, overrides: Partial<MessageRow> = {}): MessageRow {
  return {
    id,
    account_id: ACCOUNT,
    thread_id: `th-${threadNo}`,
    from_address: 'dana@example.net',
    from_name: 'Dana',
    to_addresses: 'me@example.org',
    cc_addresses: null,
    bcc_addresses: null,
    reply_to: null,
    subject: 'Plans',
    snippet: null,
    date: Date.UTC(2026, 4, 1, 12),
    is_read: 1,
    is_starred: 0,
    body_html: null,
    body_text: `Body of ${id}`,
    body_cached: 1,
    raw_size: null,
    internal_date: null,
    list_unsubscribe: null,
    list_unsubscribe_post: null,
    auth_results: null,
    message_id_header: null,
    references_header: null,
    in_reply_to_header: null,
    imap_uid: null,
    imap_folder: null,
    ...overrides,
  };
}


beforeEach(() => {
  useComposerStore.getState().closeComposer();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('ThreadSummaryPanel', () => {
  it('shows nothing and asks nothing for a one-message thread', async () => {
    await answers(chat('unused'));
    render(<ThreadSummaryPanel threadId={nextThread()} accountId={ACCOUNT} messages={[row('m1')]} />);
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(screen.queryByText('AI Summary')).toBeNull();
    expect(await requestCount()).toBe(0);
  });

  it('summarises two messages, and refresh asks again', async () => {
    await answers(chat('They agreed on Friday.'), chat('Friday it is.'));
    render(<ThreadSummaryPanel threadId={nextThread()} accountId={ACCOUNT} messages={[row('m1'), row('m2')]} />);
    await screen.findByText('They agreed on Friday.');
    expect(screen.getByText('AI Summary')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Refresh summary'));
    await screen.findByText('Friday it is.');
    expect(await requestCount()).toBe(2);
  });

  it('shows why a summary failed in its place', async () => {
    await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-panels' });
    await fx.fake().script('openai', { status: 500, body: { error: { message: 'model overloaded', type: 'server_error', code: null } } });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<ThreadSummaryPanel threadId={nextThread()} accountId={ACCOUNT} messages={[row('m1'), row('m2')]} />);
    expect((await screen.findByTestId('ai-summary-error')).textContent).toBe('HTTP 500: model overloaded');
  });

  it('with auto-summarize off, sends only when asked', async () => {
    await answers(chat('On request.'));
    await fx.settings({ ai_auto_summarize: 'false' });
    render(<ThreadSummaryPanel threadId={nextThread()} accountId={ACCOUNT} messages={[row('m1'), row('m2')]} />);
    fireEvent.click(await screen.findByTestId('ai-summary-ask'));
    await screen.findByText('On request.');
    expect(await requestCount()).toBe(1);
    await fx.settings({ ai_auto_summarize: null });
  });

  it('decides on the first messages of its thread, not on a stale or empty list', async () => {
    await answers(chat('Loaded later.'), chat('unused'));
    const stale = [row('old1'), row('old2')];
    const thread = nextThread();
    const { rerender } = render(<ThreadSummaryPanel threadId={thread} accountId={ACCOUNT} messages={stale} />);
    rerender(<ThreadSummaryPanel threadId={thread} accountId={ACCOUNT} messages={[]} />);
    rerender(<ThreadSummaryPanel threadId={thread} accountId={ACCOUNT} messages={[row('n1'), row('n2')]} />);
    await screen.findByText('Loaded later.');
    expect(await requestCount()).toBe(1);
    cleanup();

    // One message at first: a second arriving later waits for a reopening.
    const single = nextThread();
    const first = row('s1');
    const view = render(<ThreadSummaryPanel threadId={single} accountId={ACCOUNT} messages={[first]} />);
    view.rerender(<ThreadSummaryPanel threadId={single} accountId={ACCOUNT} messages={[first, row('s2')]} />);
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(screen.queryByText('AI Summary')).toBeNull();
    expect(await requestCount()).toBe(1);
  });

  it('shows nothing while the assistant is off', async () => {
    await fx.settings({ ai_provider: 'openai', openai_api_key: null });
    const { container } = render(<ThreadSummaryPanel threadId={nextThread()} accountId={ACCOUNT} messages={[row('m1'), row('m2')]} />);
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(container.innerHTML).toBe('');
  });
});

describe('QuickRepliesPanel', () => {
  it.each([
    ['No-Reply@shop.example', true],
    ['noreplyteam@shop.example', false],
    ['MAILER-DAEMON@x.example', true],
    ['', false],
  ])('isNoReplySender(%j) is %j', (address, expected) => {
    expect(isNoReplySender(address)).toBe(expected);
  });

  it('hides itself for a no-reply conversation', async () => {
    await answers(chat('["a","b","c"]'));
    const { container } = render(<QuickRepliesPanel threadId={nextThread()} accountId={ACCOUNT} messages={[row('m1')]} noReply />);
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(container.innerHTML).toBe('');
    // Replies that would never show are never asked for.
    expect(await requestCount()).toBe(0);
  });

  it("never asks with another thread's messages", async () => {
    await answers(chat('["a","b","c"]'));
    const stale = [row('other')];
    render(<QuickRepliesPanel threadId={nextThread()} accountId={ACCOUNT} messages={stale} noReply={false} />);
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(await requestCount()).toBe(0);
  });

  it('a chosen reply opens the composer to the last message, its text as text', async () => {
    await answers(chat('["Sounds good <b>!</b>", "Can we move it?", "No thanks"]'));
    const thread = nextThread();
    const last = row('m2', { reply_to: 'desk@example.net', subject: 'Re: Plans' });
    render(<QuickRepliesPanel threadId={thread} accountId={ACCOUNT} messages={[row('m1'), last]} noReply={false} />);
    fireEvent.click(await screen.findByText('Can we move it?'));
    const s = useComposerStore.getState();
    expect(s).toMatchObject({
      isOpen: true,
      mode: 'reply',
      to: ['desk@example.net'],
      subject: 'Re: Plans',
      bodyHtml: '<p>Can we move it?</p>',
      threadId: thread,
      inReplyToMessageId: 'm2',
    });
  });

  it('escapes the reply text into its paragraph', async () => {
    await answers(chat('["<img src=x onerror=alert(1)> & more", "b", "c"]'));
    render(<QuickRepliesPanel threadId={nextThread()} accountId={ACCOUNT} messages={[row('m1', { reply_to: null })]} noReply={false} />);
    // Tags are stripped from the suggestions; whatever is left stays text.
    fireEvent.click((await screen.findAllByTestId('quick-reply'))[0]);
    expect(useComposerStore.getState().bodyHtml).toBe('<p>&amp; more</p>');
    expect(useComposerStore.getState().to).toEqual(['dana@example.net']);
  });
});

describe('AiAssistPanel', () => {
  let editor: Editor;
  beforeEach(() => {
    editor = new Editor({ extensions: composerExtensions(), content: '<p>my own words</p>' });
  });
  afterEach(() => editor.destroy());

  const click = (testId: string) => fireEvent.click(screen.getByTestId(testId));

  it('Transform on an empty editor sends nothing', async () => {
    await answers(chat('<p>x</p>'));
    editor.commands.setContent('<p></p>');
    render(<AiAssistPanel editor={editor} isReply={false} />);
    fireEvent.click(await screen.findByTestId('ai-transform-improve'));
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(await requestCount()).toBe(0);
  });

  it('a rewrite cut short leaves the text; an applied one is one undo step', async () => {
    await answers(chat('<p>my own</p>', 'length'), chat('<p>My own, better, words.</p>'));
    render(<AiAssistPanel editor={editor} isReply={false} />);
    fireEvent.click(await screen.findByTestId('ai-transform-improve'));
    expect((await screen.findByTestId('ai-assist-error')).textContent).toBe(CUT_SHORT_TEXT);
    expect(editor.getHTML()).toBe('<p>my own words</p>');

    // Typed just before: the rewrite must not share its undo step.
    editor.commands.insertContentAt(editor.state.doc.content.size - 1, ' too');
    click('ai-transform-improve');
    await waitFor(() => expect(editor.getHTML()).toBe('<p>My own, better, words.</p>'));
    expect(useComposerStore.getState().bodyHtml).toBe('<p>My own, better, words.</p>');
    expect(screen.queryByTestId('ai-assist-error')).toBeNull();
    editor.commands.undo();
    expect(editor.getHTML()).toBe('<p>my own words too</p>');
  });

  it('a generated body never brings a remote image into the editor', async () => {
    await answers(chat('<p>Hello</p><img src="https://tracker.example/o.gif"><p style="background:url(http://t.example/x)">Bye</p>'));
    render(<AiAssistPanel editor={editor} isReply={false} />);
    fireEvent.change(await screen.findByTestId('ai-assist-input'), { target: { value: 'say hello' } });
    click('ai-assist-generate');
    await waitFor(() => expect(editor.getHTML()).toContain('Hello'));
    expect(editor.getHTML()).not.toMatch(/tracker|t\.example|<img/);
    expect((screen.getByTestId('ai-assist-input') as HTMLInputElement).value).toBe('');
  });

  it('Generate Reply sends each thread text, and stays off without one', async () => {
    await answers(chat('<p>Yes.</p>'));
    const { rerender } = render(<AiAssistPanel editor={editor} isReply threadMessages={[]} />);
    expect((await screen.findByTestId('ai-assist-generate')).hasAttribute('disabled')).toBe(true);
    rerender(<AiAssistPanel editor={editor} isReply threadMessages={['From: A\nDate: x\n\nfirst', 'From: B\nDate: y\n\nsecond']} />);
    fireEvent.change(screen.getByTestId('ai-assist-input'), { target: { value: ' be brief ' } });
    click('ai-assist-generate');
    await waitFor(() => expect(editor.getHTML()).toBe('<p>Yes.</p>'));
    const [request] = await fx.fake().requests();
    const user = (request.body?.messages as { content: string }[])[1].content;
    expect(user).toBe('<email_content>From: A\nDate: x\n\nfirst\n---\nFrom: B\nDate: y\n\nsecond</email_content>\n\nInstructions: be brief');
  });

  it("the composer's panel replies to the composer's conversation, oldest first", async () => {
    const db = await getDb();
    const thread = nextThread();
    await upsertThread(threadRecord(thread, { accountId: ACCOUNT }), db);
    for (const [id, from, date] of [['c2', 'later@example.net', 2_000], ['c1', 'first@example.net', 1_000]] as const) {
      await upsertMessage(messageRecord(id, thread, { accountId: ACCOUNT, fromAddress: from, fromName: null, bodyText: `text ${id}`, date }), db);
    }
    useAccountStore.setState({ activeAccountId: ACCOUNT });
    useComposerStore.getState().openComposer({ mode: 'reply', threadId: thread });
    await answers(chat('<p>Reply.</p>'));
    render(<ComposerAiAssistPanel editor={editor} isReply onClose={() => {}} />);
    await waitFor(() => expect(screen.getByTestId('ai-assist-generate').hasAttribute('disabled')).toBe(false));
    click('ai-assist-generate');
    await waitFor(() => expect(editor.getHTML()).toBe('<p>Reply.</p>'));
    const [request] = await fx.fake().requests();
    const user = (request.body?.messages as { content: string }[])[1].content;
    expect(user).toMatch(/^<email_content>From: first@example\.net\nDate: .*\n\ntext c1\n---\nFrom: later@example\.net\nDate: .*\n\ntext c2<\/email_content>$/);
  });

  it('shows the failure text', async () => {
    await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-panels' });
    await fx.fake().script('openai', { status: 401, body: { error: { message: 'bad key', type: 'invalid_request_error', code: 'invalid_api_key' } } });
    render(<AiAssistPanel editor={editor} isReply={false} />);
    fireEvent.click(await screen.findByTestId('ai-transform-formalize'));
    expect((await screen.findByTestId('ai-assist-error')).textContent).toBe('Invalid API key');
    expect(editor.getHTML()).toBe('<p>my own words</p>');
  });
});

describe('AskInbox', () => {
  beforeEach(async () => {
    useAccountStore.setState({ activeAccountId: ACCOUNT });
    const db = await getDb();
    for (let i = 0; i < 16; i++) {
      const m = messageRecord(`otter-${i}`, `t-otter-${i}`, {
        accountId: ACCOUNT,
        subject: `Otter report ${i}`,
        bodyText: 'otter otter',
        date: Date.UTC(2026, 1, 1 + i),
      });
      await upsertThread(threadRecord(m.threadId, { accountId: ACCOUNT }), db);
      await upsertMessage(m, db);
    }
  });

  function ask(question: string) {
    fireEvent.change(screen.getByTestId('ask-inbox-input'), { target: { value: question } });
    fireEvent.keyDown(screen.getByTestId('ask-inbox-input'), { key: 'Enter' });
  }

  it('answers with its sources, five listed of all counted, and opens one', async () => {
    await answers(chat('Line one\n[Message ID: otter-1] said so'));
    const openThread = vi.fn();
    const onClose = vi.fn();
    render(<AskInbox isOpen onClose={onClose} openThread={openThread} />);
    ask('Any otter news?');
    expect((await screen.findByTestId('ask-inbox-answer')).textContent).toBe('Line one\n[Message ID: otter-1] said so');
    expect(screen.getByText('Sources (15)')).toBeTruthy();
    const sources = screen.getAllByTestId('ask-inbox-source');
    expect(sources).toHaveLength(5);
    fireEvent.click(sources[0]);
    expect(openThread).toHaveBeenCalledWith(expect.stringMatching(/^t-otter-/));
    expect(onClose).toHaveBeenCalled();
  });

  it('apologises for a failed request', async () => {
    await fx.settings({ ai_provider: 'openai', openai_api_key: 'sk-panels' });
    await fx.fake().script('openai', { status: 500, body: { error: { message: 'down', type: 'server_error', code: null } } });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<AskInbox isOpen onClose={() => {}} openThread={() => {}} />);
    ask('Any otter news?');
    expect((await screen.findByTestId('ask-inbox-answer')).textContent).toBe(ASK_FAILED_ANSWER);
    expect(log).toHaveBeenCalledWith('Ask inbox failed:', expect.anything());
  });

  it('asks nothing for a blank question or without an account', async () => {
    await answers(chat('x'));
    useAccountStore.setState({ activeAccountId: null });
    render(<AskInbox isOpen onClose={() => {}} openThread={() => {}} />);
    ask('Any otter news?');
    ask('   ');
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(screen.queryByTestId('ask-inbox-answer')).toBeNull();
    expect(await requestCount()).toBe(0);
  });

  it('Escape and the backdrop close it', async () => {
    const onClose = vi.fn();
    render(<AskInbox isOpen onClose={onClose} openThread={() => {}} />);
    fireEvent.keyDown(screen.getByTestId('ask-inbox-input'), { key: 'Escape' });
    fireEvent.click(screen.getByTestId('ask-inbox-backdrop'));
    fireEvent.click(screen.getByTestId('ask-inbox'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
