// @vitest-environment jsdom
// The recipient field, the toolbar, the attachment rule and the editor's
// handling of outside HTML.
import { Editor } from '@tiptap/core';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { corpusHtml, REMOTE, XSS } from '../../tests/e2e/contentCorpora';
import { blockRemoteImages, sanitizeHtml } from '../views/safety/html';
import { addChosenFiles, ATTACHMENT_LIMIT_WARNING, MAX_ATTACHMENT_TOTAL_BYTES } from './attachments';
import { EditorToolbar } from './EditorToolbar';
import { composerExtensions } from './editorSetup';
import { RecipientInput, SEARCH_DELAY_MS, type ContactSearch } from './RecipientInput';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const CONTACTS = [
  { id: '1', email: 'alice@example.org', display_name: 'Alice' },
  { id: '2', email: 'alan@example.org', display_name: null },
];

function Field({ initial = [] as string[], search }: { initial?: string[]; search: ContactSearch }) {
  const [addresses, setAddresses] = useState(initial);
  return (
    <>
      <RecipientInput label="To" addresses={addresses} onChange={setAddresses} search={search} />
      <output data-testid="list">{addresses.join('|')}</output>
    </>
  );
}

describe('RecipientInput', () => {
  let searches: string[];
  const search: ContactSearch = async (text, limit) => {
    searches.push(`${text}/${limit}`);
    return CONTACTS.filter((c) => c.email.includes(text));
  };
  beforeEach(() => {
    vi.useFakeTimers();
    searches = [];
  });

  const field = () => screen.getByLabelText('To') as HTMLInputElement;
  const list = () => screen.getByTestId('list').textContent;
  const type = async (text: string) => {
    fireEvent.change(field(), { target: { value: text } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
    });
  };

  it('searches once, 200 ms after the last of several quick letters, for at most five', async () => {
    render(<Field search={search} />);
    fireEvent.change(field(), { target: { value: 'al' } });
    await act(async () => void (await vi.advanceTimersByTimeAsync(100)));
    await type('ala');
    expect(searches).toEqual(['ala/5']);
  });

  it.each([
    ['Enter with a highlighted suggestion adds the suggestion', 'al', ['ArrowDown', 'Enter'], 'alice@example.org'],
    ['Arrow down stops at the last suggestion', 'al', ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter'], 'alan@example.org'],
    ['Enter without a highlight adds the text as typed', 'al@example.org', ['Enter'], 'al@example.org'],
    ['an address with a name is one chip', 'Al Smith <al@example.org>', ['Enter'], 'Al Smith <al@example.org>'],
    ['Tab adds the text and keeps the focus', 'someone@x', ['Tab'], 'someone@x'],
    ['a comma adds the text', 'someone@x', [','], 'someone@x'],
    ['a text already in the list leaves it unchanged', 'b@x', ['Enter'], 'b@x'],
  ])('%s', async (_name, text, keys, expected) => {
    render(<Field initial={text === 'b@x' ? ['b@x'] : []} search={search} />);
    await type(text);
    for (const key of keys) fireEvent.keyDown(field(), { key });
    expect(list()).toBe(expected);
    expect(field().value).toBe('');
  });

  it('Backspace in an empty field removes the last chip, in a non-empty one nothing', async () => {
    render(<Field initial={['a@x', 'b@x']} search={search} />);
    fireEvent.keyDown(field(), { key: 'Backspace' });
    expect(list()).toBe('a@x');
    await type('c');
    fireEvent.keyDown(field(), { key: 'Backspace' });
    expect(list()).toBe('a@x');
  });

  it('leaving the field adds an address as typed', async () => {
    render(<Field search={search} />);
    await type('whole@example.org');
    fireEvent.blur(field());
    expect(list()).toBe('whole@example.org');
  });

  it.each([
    ['Enter', 'bo'],
    ['Enter', 'partial@'],
    [',', 'two words@x'],
    ['blur', '@example.org'],
    ['Tab', 'Ann <ann>'],
  ])('%s with %j makes no chip, keeps the text and says why', async (key, text) => {
    render(<Field search={search} />);
    await type(text);
    if (key === 'blur') fireEvent.blur(field());
    else fireEvent.keyDown(field(), { key });
    expect(list()).toBe('');
    expect(field().value).toBe(text);
    expect(field().getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByRole('alert').textContent).toBe('Not an email address');
    await type(`${text}x`);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a click on a suggestion adds its address', async () => {
    render(<Field search={search} />);
    await type('alice');
    fireEvent.click(screen.getByText('Alice'));
    expect(list()).toBe('alice@example.org');
  });
});

describe('EditorToolbar', () => {
  it('renders nothing while there is no editor', () => {
    const { container } = render(<EditorToolbar editor={null} LinkDialog={() => null} />);
    expect(container.innerHTML).toBe('');
  });
});

describe('the attachment limit', () => {
  const MiB = 1024 * 1024;
  const file = (name: string, size: number) => {
    const f = new File(['x'], name, { type: '' });
    Object.defineProperty(f, 'size', { value: size });
    return f;
  };
  it.each([
    ['20 MiB attached: 3 MiB goes, the 2 MiB after it is skipped', [20 * MiB], [3 * MiB, 2 * MiB], 1],
    ['23 MiB attached: a file reaching exactly 24 MiB goes', [23 * MiB], [1 * MiB], 1],
    ['three 10 MiB files at once: the first two go', [], [10 * MiB, 10 * MiB, 10 * MiB], 2],
  ])('%s', async (_name, attached, chosen, added) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const got: { mimeType: string }[] = [];
    await addChosenFiles(chosen.map((s, i) => file(`f${i}`, s)), attached.map((size) => ({ size })), (a) => got.push(a));
    expect(got).toHaveLength(added);
    expect(got.every((a) => a.mimeType === 'application/octet-stream')).toBe(true);
    expect(warn.mock.calls.some((c) => c[0] === ATTACHMENT_LIMIT_WARNING)).toBe(added < chosen.length);
    expect(MAX_ATTACHMENT_TOTAL_BYTES).toBe(24 * MiB);
  });
});

// A quote carries a received message into the composer, which lives in the
// main page, outside any sandbox: nothing of it may run or load there.
describe('outside HTML in the editor', () => {
  const BASE = 'http://127.0.0.1:9/corpus';
  // As the quote module prepares a message body, remote images not loaded.
  const asQuote = (html: string) => `<blockquote>${blockRemoteImages(sanitizeHtml(html))}</blockquote>`;

  it.each([
    ['the XSS corpus', corpusHtml(XSS, BASE)],
    ['the remote-content corpus', corpusHtml(REMOTE, BASE)],
    ['the XSS corpus unsanitised', corpusHtml(XSS, BASE)],
  ])('%s keeps no script, handler, frame, style sheet or remote address', (name, html) => {
    const editor = new Editor({ extensions: composerExtensions(), content: '' });
    editor.commands.setContent(name.endsWith('unsanitised') ? html : asQuote(html), { emitUpdate: false });
    const dom = editor.view.dom as HTMLElement;
    const out = editor.getHTML();
    expect(dom.querySelectorAll('script, iframe, object, embed, style, link, meta, base, form, input, button, svg, math').length).toBe(0);
    for (const el of Array.from(dom.querySelectorAll('*'))) {
      for (const attr of Array.from(el.attributes)) {
        expect(attr.name.startsWith('on'), `${el.tagName} ${attr.name}`).toBe(false);
        expect(/javascript:|data:text/i.test(attr.value), `${el.tagName} ${attr.name}`).toBe(false);
      }
    }
    // Nothing that would load: no remote source in what is sent either.
    expect(out).not.toMatch(/src="http|srcset|poster|background=|url\(/i);
    editor.destroy();
  });
});
