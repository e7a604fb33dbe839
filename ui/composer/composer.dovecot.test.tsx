// @vitest-environment jsdom
// The composer as the program wires it, against the run's Dovecot (drafts)
// and the test SMTP server (what is sent, read back with Python's email
// package): every opening shows its own text, a draft save's answer stays
// with its message, Close waits for a running save, Ctrl+Enter sends, the
// default signature goes out, the From header names the account, the sender
// and signature picked in their selects go out, and a template shortcut takes
// the first template of the list.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { Editor } from '@tiptap/core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// The editor scrolls its selection into view through Range rectangles, which
// jsdom has no layout for.
const noBox = () => new DOMRect(0, 0, 0, 0);
Range.prototype.getBoundingClientRect = noBox;
Range.prototype.getClientRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;

import '../frame/startup/composerWiring';
import '../frame/startup/composerLibraryWiring';
import { engines } from '../frame/engines';
import { chooseAsWebView } from '../frame/kit/testing/webViewChoice';
import { useComposerStore } from '../frame/stores/composerStore';
import { createDraft, setActionEnvironment } from '../providers/emailActions';
import { clearAllProviders } from '../providers/emailProvider';
import { upsertAlias } from '../providers/hosted/sendAsAliases';
import { resetSyncManagerForTests } from '../providers/syncManager';
import { useDovecot } from '../providers/testing/dovecot';
import { useSmtpServer, type ReceivedMail } from '../providers/testing/smtpServer';
import { useAccountStore } from '../store/accountStore';
import { getAllAccounts, insertImapAccount, toAccountItem } from '../store/accounts';
import { runMigrations } from '../store/index';
import { setSetting } from '../store/settings';
import { insertSignature } from '../store/signatures';
import { getDb } from '../store/store';
import { insertTemplate } from '../store/templates';
import { quietLog, useStoreHost } from '../store/testing/host';
import { setDraftDeps, waitForDraftSave } from './draftAutoSave';
import { resetSendQueueForTests, sendQueue } from './sendQueue';
import { readWithPython } from './testing/readBack';

useStoreHost();
const dovecot = useDovecot();
const smtp = useSmtpServer();

const ACCOUNT = 'composer-acc';
let user: string;
let address: string;

beforeAll(async () => {
  await runMigrations(quietLog);
  setActionEnvironment({ isOnline: () => true, triggerSync: async () => {} });
});

beforeEach(async () => {
  const db = await getDb();
  await db.execute('DELETE FROM accounts');
  await db.execute('DELETE FROM contacts');
  clearAllProviders();
  resetSyncManagerForTests();
  resetSendQueueForTests();
  user = dovecot().freshUser('composer');
  address = `${user}@example.org`;
  await dovecot().createFolders(user, ['Drafts', 'Sent']);
  await insertImapAccount({
    id: ACCOUNT, email: address, displayName: 'Mia Example', avatarUrl: null, imapHost: '127.0.0.1',
    imapPort: dovecot().port('none'), imapSecurity: 'none', smtpHost: '127.0.0.1', smtpPort: smtp().port,
    smtpSecurity: 'none', imapUsername: user, authMethod: 'password', password: 'secret', acceptInvalidCerts: false,
  });
  useAccountStore.getState().setAccounts((await getAllAccounts()).map(toAccountItem), ACCOUNT);
  await setSetting('undo_send_delay_seconds', '0');
});

afterEach(async () => {
  await waitForDraftSave();
  act(() => useComposerStore.getState().closeComposer());
  cleanup();
});

afterAll(async () => {
  await (await getDb()).execute('DELETE FROM accounts');
});

function renderComposer() {
  const { Composer } = engines;
  if (!Composer) throw new Error('the composer is not wired');
  const view = render(<Composer />);
  return { rerender: () => view.rerender(<Composer />) };
}

const editorElement = () => document.querySelector('[data-composer-editor]') as HTMLElement & { editor?: Editor };
const editorText = () => editorElement()?.textContent ?? '';
// The editor the panel holds, as the user's typing reaches it.
const composerEditor = (): Editor => {
  const editor = editorElement()?.editor;
  if (!editor) throw new Error('no composer editor');
  return editor;
};
const typeInEditor = async (text: string) => {
  await act(async () => {
    composerEditor().chain().focus('end').insertContent(text).run();
    await new Promise((resolve) => setTimeout(resolve, 20));
  });
};

async function drafts(): Promise<string[]> {
  const out = await dovecot().doveadm(['-f', 'tab', 'fetch', '-u', user, 'hdr.subject', 'mailbox', 'Drafts', 'ALL']);
  return out.trim().split('\n').slice(1).filter((l) => l !== '').sort();
}

async function sentSince(before: number): Promise<ReceivedMail[]> {
  await vi.waitFor(() => expect(sendQueue.getState().pending).toEqual([]), { timeout: 20_000 });
  await vi.waitFor(() => expect(smtp().received().length).toBeGreaterThan(before), { timeout: 20_000 });
  return smtp().received().slice(before);
}

const open = (options: Parameters<ReturnType<typeof useComposerStore.getState>['openComposer']>[0]) =>
  act(() => useComposerStore.getState().openComposer(options));

describe('the composer as the program wires it', () => {
  it('shows each opening its own text, signs with the default signature and names the account in From', async () => {
    await insertSignature({ accountId: ACCOUNT, name: 'Work', bodyHtml: '<p>Mia, <b>Example Ltd</b></p>', isDefault: true });
    renderComposer();
    open({ to: ['ann@example.org'], subject: 'First', bodyHtml: '<p>Text of the first message</p>' });
    await waitFor(() => expect(editorText()).toBe('Text of the first message'));
    await waitFor(() => expect(document.querySelector('[data-signature-preview]')?.innerHTML).toBe('<p>Mia, <b>Example Ltd</b></p>'));

    // A reply opened over it, as a notification's Reply or a mail link does.
    open({
      mode: 'reply',
      to: ['Bob Sender <bob@example.org>'],
      subject: 'Re: Plans',
      bodyHtml: '<p>Quoted plans</p>',
    });
    await waitFor(() => expect(editorText()).toBe('Quoted plans'));
    await waitFor(() => expect(useComposerStore.getState().signatureHtml).not.toBe(''));

    const before = smtp().received().length;
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    const [mail] = await sentSince(before);
    const read = readWithPython(Buffer.from(mail!.content));
    expect(read.to).toBe('Bob Sender <bob@example.org>');
    expect(read.subject).toBe('Re: Plans');
    expect(read.from).toBe(`Mia Example <${address}>`);
    expect(mail!.mail_from).toBe(address);
    expect(mail!.rcpt_tos).toEqual(['bob@example.org']);
    expect(read.html).toContain('Quoted plans');
    expect(read.html).not.toContain('first message');
    expect(read.html).toContain('<div style="margin-top:16px;border-top:1px solid #e5e5e5;padding-top:12px"><p>Mia, <b>Example Ltd</b></p></div>');
    // The recipient counted as a contact by its address, once the send is done.
    await vi.waitFor(async () => {
      const contacts = await (await getDb()).select<{ email: string }>('SELECT email FROM contacts', []);
      expect(contacts.map((c) => c.email)).toEqual(['bob@example.org']);
    }, { timeout: 10_000 });
  }, 60_000);

  // The sender and the signature that go out are the ones picked, when the
  // web view reports the pick with a render waiting between its events.
  it.each<[select: string, seed: () => Promise<string>, check: (mail: ReceivedMail) => void]>([
    [
      'From',
      async () => {
        await upsertAlias({ accountId: ACCOUNT, email: address, isPrimary: true, isDefault: true });
        await upsertAlias({ accountId: ACCOUNT, email: 'sales@example.org', displayName: 'Sales Desk' });
        return 'sales@example.org';
      },
      (mail) => {
        expect(mail.mail_from).toBe('sales@example.org');
        expect(readWithPython(Buffer.from(mail.content)).from).toContain('sales@example.org');
      },
    ],
    [
      'Signature',
      async () => {
        await insertSignature({ accountId: ACCOUNT, name: 'Work', bodyHtml: '<p>Signed at work</p>', isDefault: true });
        return insertSignature({ accountId: ACCOUNT, name: 'Home', bodyHtml: '<p>Signed at home</p>', isDefault: false });
      },
      (mail) => {
        const { html } = readWithPython(Buffer.from(mail.content));
        expect(html).toContain('Signed at home');
        expect(html).not.toContain('Signed at work');
      },
    ],
  ])('sends with the %s chosen while a render was waiting', async (select, seed, check) => {
    const value = await seed();
    const composer = renderComposer();
    open({ to: ['ann@example.org'], subject: `Chosen ${select}`, bodyHtml: '<p>Body</p>' });
    const choice = (await screen.findByRole('combobox', { name: select })) as HTMLSelectElement;
    await waitFor(() => expect([...choice.options].map((o) => o.value)).toContain(value));
    await waitFor(() => expect(choice.value).not.toBe(''));
    chooseAsWebView(choice, value, composer.rerender);
    expect(choice.value).toBe(value);
    const before = smtp().received().length;
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    const [mail] = await sentSince(before);
    check(mail!);
  }, 60_000);

  it('Ctrl+Enter in the editor sends the message rather than adding a line', async () => {
    renderComposer();
    open({ to: ['ann@example.org'], subject: 'Keyed' });
    await waitFor(() => expect(editorElement()).not.toBeNull());
    await typeInEditor('Sent by the keys');
    const before = smtp().received().length;
    const view = editorElement().querySelector('[contenteditable]') ?? editorElement();
    fireEvent.keyDown(view, { key: 'Enter', ctrlKey: true });
    const [mail] = await sentSince(before);
    const read = readWithPython(Buffer.from(mail!.content));
    expect(read.subject).toBe('Keyed');
    expect(read.html).toContain('Sent by the keys');
    expect(read.html).not.toContain('<br');
    expect(useComposerStore.getState().isOpen).toBe(false);
  }, 60_000);

  describe('a draft save still running', () => {
    let release: () => void;
    let undo: () => void;
    // The first save of each test waits at the gate, so the user can act
    // while it runs.
    beforeEach(() => {
      let gated = false;
      const gate = new Promise<void>((resolve) => (release = resolve));
      undo = setDraftDeps({
        createDraft: async (accountId, raw, threadId) => {
          if (!gated) {
            gated = true;
            await gate;
          }
          return createDraft(accountId, raw, threadId);
        },
      });
    });
    afterEach(() => {
      release();
      undo();
    });

    it('answers the message it was made for: the next message makes its own draft and sending it leaves the first', async () => {
      renderComposer();
      open({ to: ['ann@example.org'], subject: 'Draft A', bodyHtml: '<p>A</p>' });
      await waitFor(() => expect(editorText()).toBe('A'));
      await typeInEditor(' more');
      await waitFor(() => expect(useComposerStore.getState().isSaving).toBe(true), { timeout: 10_000 });

      open({ to: ['bob@example.org'], subject: 'Draft B', bodyHtml: '<p>B</p>' });
      release();
      await waitForDraftSave();
      expect(await drafts()).toEqual(['Draft A']);
      const afterA = useComposerStore.getState();
      expect([afterA.draftId, afterA.lastSavedAt, afterA.isSaving]).toEqual([null, null, false]);
      expect(document.querySelector('[data-save-state]')?.textContent).toBe('');

      await typeInEditor(' more');
      await waitFor(() => expect(useComposerStore.getState().draftId).not.toBeNull(), { timeout: 10_000 });
      await waitForDraftSave();
      expect(await drafts()).toEqual(['Draft A', 'Draft B']);
      expect(document.querySelector('[data-save-state]')?.textContent).toBe('Draft saved');

      const before = smtp().received().length;
      fireEvent.click(screen.getByRole('button', { name: 'Send' }));
      const [mail] = await sentSince(before);
      expect(readWithPython(Buffer.from(mail!.content)).subject).toBe('Draft B');
      await vi.waitFor(async () => expect(await drafts()).toEqual(['Draft A']), { timeout: 10_000 });
    }, 60_000);

    it('Close waits for it, so the draft it made is the message\'s', async () => {
      renderComposer();
      open({ to: ['ann@example.org'], subject: 'Closed while saving', bodyHtml: '<p>C</p>' });
      await waitFor(() => expect(editorText()).toBe('C'));
      await typeInEditor(' more');
      await waitFor(() => expect(useComposerStore.getState().isSaving).toBe(true), { timeout: 10_000 });

      fireEvent.click(screen.getByRole('button', { name: 'Close' }));
      await new Promise((resolve) => setTimeout(resolve, 100));
      expect(useComposerStore.getState().isOpen).toBe(true);
      let draftId: string | null = null;
      const stop = useComposerStore.subscribe((s) => {
        if (s.draftId) draftId = s.draftId;
      });
      release();
      await waitFor(() => expect(useComposerStore.getState().isOpen).toBe(false), { timeout: 10_000 });
      stop();
      expect(draftId).toMatch(/^imap-composer-acc-Drafts-\d+$/);
      expect(await drafts()).toEqual(['Closed while saving']);
    }, 60_000);
  });

  it('expands the first template of the list whose shortcut was typed, fills the empty subject and signs as the account', async () => {
    const db = await getDb();
    await db.execute('DELETE FROM templates');
    await insertTemplate({ accountId: ACCOUNT, name: 'Short', subject: 'From the first', bodyHtml: '<p>First, from {{my_email}}</p>', shortcut: 'hx' });
    await db.execute("UPDATE templates SET sort_order = 0");
    await insertTemplate({ accountId: ACCOUNT, name: 'Long', subject: 'From the second', bodyHtml: '<p>Second</p>', shortcut: ';thx' });
    await db.execute("UPDATE templates SET sort_order = 1 WHERE name = 'Long'");
    renderComposer();
    open({ to: ['ann@example.org'] });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Templates' })).toBeTruthy());
    act(() => useComposerStore.getState().setFromEmail('alias@example.org'));
    await typeInEditor('Hello ;thx');
    await waitFor(() => expect(editorText()).toContain(`First, from ${address}`));
    expect(editorText()).not.toContain('Second');
    expect(editorText()).not.toContain('hx');
    expect(useComposerStore.getState().subject).toBe('From the first');
  }, 60_000);
});
