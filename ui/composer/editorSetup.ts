// The rich-text editor's extensions: paragraphs and hard breaks, headings 1
// to 3, bold, italic, underline, strike, lists, blockquotes, code blocks,
// rules, links that do not open on click, undo history, the placeholder, and
// images as inline nodes whose source may be a data URL.
//
// Nothing the editor holds runs: the schema keeps only these nodes and
// marks, so a quoted message's scripts, frames, handlers and styles are
// dropped when it is loaded; links keep only safe protocols.
import type { Extensions } from '@tiptap/core';
import Image from '@tiptap/extension-image';
import Placeholder from '@tiptap/extension-placeholder';
import StarterKit from '@tiptap/starter-kit';

export const EDITOR_PLACEHOLDER = 'Write your message...';

// Where an image source may point: inline data, a message part, or a web
// address. Quotes arrive with remote images already blocked unless the user
// loaded them in the reading pane (the quote module decides); any other
// scheme (javascript:, file:, a data URL of another type) is dropped.
export function isAllowedImageSource(src: string): boolean {
  return /^data:image\/[A-Za-z0-9.+-]+;base64,/i.test(src) || /^(cid|https?):/i.test(src);
}

const SafeImage = Image.extend({
  parseHTML() {
    return [
      {
        tag: 'img[src]',
        getAttrs: (element) => (isAllowedImageSource((element as HTMLElement).getAttribute('src') ?? '') ? null : false),
      },
    ];
  },
}).configure({ inline: true, allowBase64: true });

export function composerExtensions(placeholder = EDITOR_PLACEHOLDER): Extensions {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      link: { openOnClick: false, autolink: true, protocols: ['mailto'], isAllowedUri: (url) => /^(https?:|mailto:)/i.test(url) },
    }),
    SafeImage,
    Placeholder.configure({ placeholder }),
  ];
}

// The inline reply's smaller editor: no headings and no images.
export function inlineReplyExtensions(placeholder: string): Extensions {
  return [
    StarterKit.configure({
      heading: false,
      link: { openOnClick: false, autolink: true, protocols: ['mailto'], isAllowedUri: (url) => /^(https?:|mailto:)/i.test(url) },
    }),
    Placeholder.configure({ placeholder }),
  ];
}
