import { describe, expect, it } from 'vitest';

import { listedAttachments, referencedContentIds, thumbnailAttachments, type ListedAttachment } from './attachments';

const part = (over: Partial<ListedAttachment>): ListedAttachment => ({
  id: over.id ?? Math.random().toString(36),
  filename: 'a.txt',
  mime_type: 'text/plain',
  size: 10,
  content_id: null,
  is_inline: 0,
  gmail_attachment_id: '2',
  ...over,
});

describe('referencedContentIds', () => {
  it.each<[string | null, string[]]>([
    ['<img src="cid:map@x">', ['map@x']],
    ["<img src='CID:Logo@X'>", ['logo@x']],
    ['<div style="background:url(cid:bg@x)">', ['bg@x']],
    ['<p>no cid: here, nor xcid:a or my-cid:b</p>', []],
    [null, []],
  ])('%j', (html, ids) => expect([...referencedContentIds(html)]).toEqual(ids));
});

describe('which attachments are listed', () => {
  const referenced = new Set(['map@x']);
  it.each<[string, ListedAttachment[], string[], string[]]>([
    ['an image the body shows by content id is neither listed nor a thumbnail', [part({ id: 'm', filename: 'map.png', mime_type: 'image/png', content_id: '<Map@X>', is_inline: 1 })], [], []],
    ['an inline part without a name that the body does not show is nowhere', [part({ id: 'n', filename: null, mime_type: 'image/png', content_id: 'other@x', is_inline: 1 })], [], []],
    ['an inline part with a name that the body does not show is listed', [part({ id: 'i', filename: 'sig.png', mime_type: 'image/png', content_id: 'sig@x', is_inline: 1 })], ['i'], ['i']],
    ['the same name and size twice is listed once', [part({ id: 'a' }), part({ id: 'b' })], ['a'], []],
    ['the same name with another size is listed twice', [part({ id: 'a' }), part({ id: 'b', size: 11 })], ['a', 'b'], []],
    ['a PDF is listed once, not again above the list', [part({ id: 'p', filename: 'route.PDF', mime_type: 'application/octet-stream' })], ['p'], []],
    ['an image is listed and shown as a thumbnail', [part({ id: 'g', filename: 'photo.jpg', mime_type: 'image/jpeg' })], ['g'], ['g']],
  ])('%s', (_, all, listed, thumbs) => {
    expect(listedAttachments(all, referenced).map((a) => a.id)).toEqual(listed);
    expect(thumbnailAttachments(all, referenced).map((a) => a.id)).toEqual(thumbs);
  });
});
