// Model output follows the mail it read, so its HTML is outside input: it is
// sanitised and loses every remote image (and remote CSS address) before any
// editor sees it, so opening a draft can never call out to a tracker.
import { blockRemoteImages, sanitizeHtml } from '../views/safety/html';

export function editorSafeHtml(html: string): string {
  const doc = new window.DOMParser().parseFromString(`<body>${sanitizeHtml(html)}</body>`, 'text/html');
  for (const img of Array.from(doc.body.querySelectorAll('img'))) {
    const src = img.getAttribute('src') ?? '';
    if (!/^data:/i.test(src.trim())) img.remove();
  }
  for (const el of Array.from(doc.body.querySelectorAll('[data-blocked-src]'))) el.removeAttribute('data-blocked-src');
  return blockRemoteImages(doc.body.innerHTML);
}
