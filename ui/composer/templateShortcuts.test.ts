// @vitest-environment jsdom
// Template shortcuts in the composer's editor, and the subject a chosen
// template fills in.
import { Editor } from '@tiptap/core';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useComposerStore } from '../frame/stores/composerStore';
import type { TemplateRow } from '../store/templates';
import { applyTemplateSubject } from './ComposerLibrary';
import { composerExtensions } from './editorSetup';
import { expandShortcutAtCursor, fillTemplate, findShortcut, setShortcutTemplates, setTemplateContext } from './templateShortcuts';

const template = (id: string, shortcut: string | null, body = `<p>${id}</p>`, subject: string | null = null): TemplateRow => ({
  id,
  account_id: 'acc',
  name: id,
  subject,
  body_html: body,
  shortcut,
  sort_order: 0,
  created_at: 0,
});

describe('finding a shortcut before the cursor', () => {
  // In list order: the first whose shortcut the text ends with wins, even
  // where a later one's is longer.
  const templates = [template('none', null), template('l', 'l'), template('ty', ';ty'), template('tyl', ';tyl')];
  it.each([
    ['thanks ;ty', 'ty'],
    ['thanks ;tyl', 'l'],
    ['thanks ;tyx', null],
    [';ty and more', null],
    ['', null],
    ['plain', null],
  ])('%j → %s', (text, expected) => {
    expect(findShortcut(text, templates)?.template.id ?? null).toBe(expected);
  });
});

describe('expanding at the cursor', () => {
  let editor: Editor;
  beforeEach(() => {
    editor = new Editor({ extensions: composerExtensions(), content: '<p>Hello ;sig</p>' });
    editor.commands.focus('end');
  });
  afterEach(() => {
    editor.destroy();
    setShortcutTemplates([]);
  });

  it('replaces a shortcut typed at the end with the filled-in body', async () => {
    setShortcutTemplates([template('sig', ';sig', '<p>Best, {{my_name}}</p>')]);
    expect(await expandShortcutAtCursor(editor, () => ({ senderName: 'Kim <K>' }))).toBe(true);
    expect(editor.getHTML()).toBe('<p>Hello </p><p>Best, Kim &lt;K&gt;</p>');
  });

  it.each<[string, string, string]>([
    ['fills an empty subject with the template\'s', '', 'Signed off'],
    ['keeps a subject already written', 'Mine', 'Mine'],
  ])('%s', async (_, subject, expected) => {
    useComposerStore.getState().openComposer({ subject });
    setShortcutTemplates([template('sig', ';sig', '<p>Best</p>', 'Signed off')]);
    const fill = (s: string) => {
      if (useComposerStore.getState().subject === '') useComposerStore.getState().setSubject(s);
    };
    expect(await expandShortcutAtCursor(editor, () => ({}), fill)).toBe(true);
    expect(useComposerStore.getState().subject).toBe(expected);
    useComposerStore.getState().closeComposer();
  });

  it('leaves text without a known shortcut alone', async () => {
    setShortcutTemplates([template('other', ';other')]);
    expect(await expandShortcutAtCursor(editor, () => ({}))).toBe(false);
    expect(editor.getHTML()).toBe('<p>Hello ;sig</p>');
  });
});

// The menu fills a chosen template as a shortcut does, from the open
// message's recipient as its chip holds it.
describe('a template chosen from the menu', () => {
  afterEach(() => setTemplateContext(() => ({})));
  it.each([
    ['"Zoe Quinn" <zoe@example.org>', '<p>Hi Zoe,</p><p>{{my_name}}</p>'],
    ['', '<p>Hi,</p><p>Me</p>'],
  ])('to %j', async (recipient, expected) => {
    setTemplateContext(() => ({ ...(recipient ? { recipientEmail: recipient } : {}), senderName: 'Me' }));
    const lookup = await fillTemplate('<p>Hi {{first_name}},</p><p>{{my_name}}</p>');
    expect(lookup).toBe(expected.replace('{{my_name}}', 'Me'));
  });
});

describe('a chosen template and the subject', () => {
  afterEach(() => useComposerStore.getState().closeComposer());
  it.each<[string, 'new' | 'reply', string, string | null, string]>([
    ['a new message with an empty subject takes it', 'new', '', 'From template', 'From template'],
    ['a new message keeps its own subject', 'new', 'Mine', 'From template', 'Mine'],
    ['a reply keeps its subject', 'reply', 'Re: Hello', 'From template', 'Re: Hello'],
    ['a template without subject changes nothing', 'new', '', null, ''],
  ])('%s', (_, mode, subject, templateSubject, expected) => {
    useComposerStore.getState().openComposer({ mode, subject });
    applyTemplateSubject({ subject: templateSubject });
    expect(useComposerStore.getState().subject).toBe(expected);
  });
});
