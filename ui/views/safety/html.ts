// What of a message's HTML may reach the screen. Message HTML goes through
// sanitizeHtml, plain text through escapeHtml; remote images are held back
// by blockRemoteImages until the user lets them through. The text rewrite is
// only the first line of defence: the message frame also removes remote
// addresses from its parsed document and carries its own content policy
// (frameWriter.ts), which catch what a text pattern misses.
import DOMPurify, { type Config } from 'dompurify';

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// The attributes a message may keep; this list replaces the sanitiser's own.
// "data-" and "aria-" attributes pass by the sanitiser's defaults, event
// handlers never.
export const ALLOWED_ATTRIBUTES = [
  'href', 'src', 'alt', 'title', 'width', 'height', 'class', 'style', 'target', 'rel', 'colspan', 'rowspan',
  'cellpadding', 'cellspacing', 'border', 'align', 'valign', 'bgcolor', 'color', 'dir', 'lang', 'data-blocked-src',
] as const;

const FORBIDDEN_TAGS = ['script', 'style', 'iframe', 'object', 'embed', 'form'];

// The sanitiser's standard schemes (its default URI pattern lists exactly
// these); image, audio and video sources may also be data: addresses.
const POLICY: Config = {
  ALLOWED_ATTR: [...ALLOWED_ATTRIBUTES],
  FORBID_TAGS: FORBIDDEN_TAGS,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  ALLOW_DATA_ATTR: true,
  ALLOW_ARIA_ATTR: true,
};

type Purifier = ReturnType<typeof DOMPurify>;
let purifier: Purifier | null = null;
let purifierWindow: unknown = null;

// One sanitiser per window object: tests swap the global window (jsdom),
// the program has one.
function getPurifier(): Purifier {
  const win = globalThis.window;
  if (!win) throw new Error('sanitizeHtml: no DOM to sanitise in');
  if (purifier === null || purifierWindow !== win) {
    purifier = DOMPurify(win);
    purifierWindow = win;
  }
  return purifier;
}

export function sanitizeHtml(html: string): string {
  return getPurifier().sanitize(html, { ...POLICY, RETURN_TRUSTED_TYPE: false }) as string;
}

const IMG_SRC = /(<img\b[^>]*?)\s+src\s*=\s*(["'])(https?:\/\/[^"']*)\2/gi;
const CSS_URL = /url\(\s*(["']?)\s*https?:\/\/[^)"']*/gi;

// Rewrites quoted remote image sources to data-blocked-src markers and
// empties remote CSS url() addresses. Idempotent: a rewritten tag has no
// remote src left, an emptied url() no address.
export function blockRemoteImages(html: string): string {
  let out = html;
  // A tag may hold several src attributes; repeat until none is left.
  for (let before = ''; before !== out; ) {
    before = out;
    out = out.replace(IMG_SRC, (_m, head: string, quote: string, url: string) => `${head} data-blocked-src=${quote}${url}${quote} src=${quote}${quote}`);
  }
  return out.replace(CSS_URL, (_m, quote: string) => `url(${quote}`);
}

export function hasBlockedImages(html: string): boolean {
  return /data-blocked-src\s*=\s*["']https?:\/\//i.test(html);
}
