// Expansion of a template's shortcut typed at the end of the text before the
// cursor: the shortcut is removed and the template's body, with its
// variables filled in, takes its place.
import type { Editor } from '@tiptap/core';
import type { TemplateRow } from '../store/templates';
import { expandTemplateVariables, type TemplateContext } from './templateVariables';

export interface ShortcutMatch {
  template: TemplateRow;
  length: number;
}

// The first template, in the list's order, whose shortcut the text ends
// with; no other is tried.
export function findShortcut(textBefore: string, templates: readonly TemplateRow[]): ShortcutMatch | null {
  const template = templates.find((t) => t.shortcut && textBefore.endsWith(t.shortcut));
  return template?.shortcut ? { template, length: template.shortcut.length } : null;
}

let shortcutTemplates: readonly TemplateRow[] = [];
// Who the open message is to and from, as the frame knows it; the template
// menu fills a template's variables with it as a shortcut does.
let templateContext: () => TemplateContext = () => ({});

export function setTemplateContext(context: () => TemplateContext): void {
  templateContext = context;
}

export function fillTemplate(html: string): Promise<string> {
  return expandTemplateVariables(html, templateContext());
}
let expanding = false;

export function setShortcutTemplates(templates: readonly TemplateRow[]): void {
  shortcutTemplates = templates.filter((t) => t.shortcut);
}

// `fillSubject` receives the template's subject, when it has one, as soon
// as the shortcut is found; the caller fills only an empty subject.
export async function expandShortcutAtCursor(
  editor: Editor,
  context: () => TemplateContext,
  fillSubject: (subject: string) => void = () => {},
): Promise<boolean> {
  if (expanding || shortcutTemplates.length === 0) return false;
  const { from, empty } = editor.state.selection;
  if (!empty) return false;
  const textBefore = editor.state.doc.textBetween(Math.max(0, from - 200), from, '\n', '\n');
  const match = findShortcut(textBefore, shortcutTemplates);
  if (!match) return false;
  if (match.template.subject) fillSubject(match.template.subject);
  expanding = true;
  try {
    const html = await expandTemplateVariables(match.template.body_html, context());
    // The text may have moved on while the contact was read.
    const now = editor.state.selection.from;
    if (editor.state.doc.textBetween(Math.max(0, now - match.length), now) !== match.template.shortcut) return false;
    editor.chain().focus().deleteRange({ from: now - match.length, to: now }).insertContent(html).run();
    return true;
  } finally {
    expanding = false;
  }
}
