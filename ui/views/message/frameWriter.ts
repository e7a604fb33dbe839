// Writes one message document into a sandboxed inline frame. Three layers
// stand between a message and the network, each enough on its own for what
// it covers:
// - the sanitiser (run by the caller) drops scripts, handlers and
//   unknown-scheme addresses;
// - in the blocked form, every remote address is removed from the parsed
//   document before it is written: attributes that fetch, CSS url() and
//   image-set() in inline styles, style sheets and links of any kind; an
//   image's address is kept as its data-blocked-src marker;
// - the document carries its own content policy in its head, so whatever
//   the first two miss is still refused by the engine. The window's own
//   policy applies on top and is never widened here.
// The frame may not run scripts; the writer handles link clicks itself.
// Used by the message body, the thread view and printing.

export type FramePolicy = 'blocked' | 'allowed';

export const FRAME_POLICIES: Readonly<Record<FramePolicy, string>> = {
  blocked: "default-src 'none'; img-src data: blob: cid:; style-src 'unsafe-inline'",
  allowed: "default-src 'none'; img-src data: blob: cid: http: https:; style-src 'unsafe-inline'",
};

// The frame runs no script. WebKit runs no event listener in such a
// document either, not even the writer's own: a click on a link cannot be
// caught in the page. Links therefore open as new windows, which the sandbox
// lets the frame ask for and the shell refuses, sending web addresses to the
// browser and mail addresses to our composer. Navigating the frame itself is
// left to nothing: the window's policy admits no frame source but our own,
// and links to our own pages lose their address below.
export const FRAME_SANDBOX = 'allow-same-origin allow-popups';
export const FRAME_TITLE = 'Email content';

// Addresses that never leave the machine.
const LOCAL_ADDRESS = /^(data:|cid:|blob:|#|$)/i;

// Attributes that make an element fetch (or may, on some element or in
// some engine). Links (a, area) keep href: following one is a click, which
// the writer handles.
const FETCHING_ATTRIBUTES = [
  'src', 'srcset', 'href', 'xlink:href', 'poster', 'background', 'data', 'action', 'formaction', 'longdesc',
  'lowsrc', 'dynsrc', 'codebase', 'manifest', 'icon', 'ping', 'from', 'to', 'values', 'by', 'imagesrcset',
  'archive', 'classid', 'profile', 'itemtype',
];
const LINK_ELEMENTS = new Set(['a', 'area']);

// Elements that load or steer something whatever their attributes say.
const LOADING_ELEMENTS: ReadonlySet<string> = new Set([
  'script', 'style', 'link', 'meta', 'base', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'portal',
  'noscript', 'template',
]);

// Browsers drop control and white-space characters inside a scheme
// ("java\tscript:"); compare as they read it.
const addressOf = (value: string): string => value.replace(/[\u0000-\u0020\u007f]+/g, '');

const isRemote = (value: string): boolean => !LOCAL_ADDRESS.test(addressOf(value));

// Every address a CSS value names: url() arguments, and the strings of
// image-set() and the other image functions, which take bare strings.
function cssAddresses(value: string): string[] {
  const found: string[] = [];
  for (const m of value.matchAll(/url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)]*))\s*\)/gi)) {
    found.push(m[1] ?? m[2] ?? m[3] ?? '');
  }
  if (/(image-set|image|cross-fade|element|src)\s*\(/i.test(value)) {
    for (const m of value.matchAll(/"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'/g)) found.push(m[1] ?? m[2] ?? '');
  }
  return found;
}

// A value that names a remote address, or one this check cannot read
// (an escaped function name that a CSS parser would still take as url()).
function cssIsRemote(value: string): boolean {
  if (/\\/.test(value) && /\(/.test(value)) return true;
  return cssAddresses(value).some(isRemote);
}

function stripStyle(element: Element): number {
  const styled = element as Element & { style?: CSSStyleDeclaration };
  const raw = element.getAttribute('style');
  // No function and no escape: nothing in it can name an address.
  if (raw === null || !/[(\\]/.test(raw)) return 0;
  const style = styled.style;
  if (!style) {
    if (!cssIsRemote(raw)) return 0;
    element.removeAttribute('style');
    return 1;
  }
  let removed = 0;
  for (let i = style.length - 1; i >= 0; i -= 1) {
    const name = style.item(i);
    if (cssIsRemote(style.getPropertyValue(name))) {
      style.removeProperty(name);
      removed += 1;
    }
  }
  // What the style parser kept is what the frame would read: write that
  // back, so nothing it did not understand here reaches the frame raw.
  const kept = style.cssText;
  if (kept === '') element.removeAttribute('style');
  else element.setAttribute('style', kept);
  if (removed > 0) return removed;
  return cssIsRemote(raw) ? 1 : 0;
}

export interface PreparedBody {
  html: string;
  // How many remote references were taken out; above 0 means the user has
  // something to load.
  blockedCount: number;
}

function parseBody(html: string): Document {
  return new DOMParser().parseFromString(`<!DOCTYPE html><html><head></head><body>${html}</body></html>`, 'text/html');
}

// The elements below `root` in document order (of the given names, if any),
// gathered by a tree walk. Not querySelectorAll: in WebKit a selector query
// on a parsed document keeps that document alive after its last use, with
// every node of the message in it (~0.1 MB of native memory per message
// shown, never returned); a walk leaves nothing behind.
function elementsBelow(root: Element, names?: ReadonlySet<string>): Element[] {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
  const found: Element[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const element = node as Element;
    if (names === undefined || names.has(element.localName.toLowerCase())) found.push(element);
  }
  return found;
}

// The body as the frame gets it. The document is parsed inert (a parsed
// document never loads anything); `blocked` takes out every remote address.
const LOADING_TAG = /<(script|style|link|meta|base|i?frame|frameset|object|embed|applet|portal|noscript|template)\b/i;

export function prepareBody(html: string, policy: FramePolicy): PreparedBody {
  // With images allowed only elements that load by themselves go; a body
  // without any is written as it is.
  if (policy === 'allowed' && !LOADING_TAG.test(html) && !/[\s:]href=/i.test(html)) return { html, blockedCount: 0 };
  const doc = parseBody(html);
  let blockedCount = 0;
  for (const element of elementsBelow(doc.body, LOADING_ELEMENTS)) {
    if (policy === 'blocked' && /url\(|@import|https?:|\/\//i.test(element.outerHTML)) blockedCount += 1;
    element.remove();
  }
  // A link leads to the browser or the composer, or within the message;
  // one that would lead the frame anywhere else (a relative address is one
  // of the program's own pages) loses its address.
  for (const link of elementsBelow(doc.body, LINK_ELEMENTS)) {
    for (const name of ['href', 'xlink:href']) {
      const value = link.getAttribute(name);
      if (value === null || value.trim().startsWith('#')) continue;
      if (linkTarget(value).kind === 'none') {
        link.removeAttribute(name);
      } else {
        link.setAttribute('target', '_blank');
        link.setAttribute('rel', 'noopener noreferrer');
      }
    }
  }
  if (policy === 'blocked') {
    for (const element of elementsBelow(doc.body)) {
      const tag = element.localName.toLowerCase();
      for (const attribute of Array.from(element.attributes)) {
        const name = attribute.name.toLowerCase();
        if (!FETCHING_ATTRIBUTES.includes(name) && !name.endsWith(':href')) continue;
        if ((name === 'href' || name.endsWith(':href')) && LINK_ELEMENTS.has(tag)) continue;
        if (!isRemote(attribute.value)) continue;
        if (tag === 'img' && name === 'src' && !element.hasAttribute('data-blocked-src')) {
          element.setAttribute('data-blocked-src', attribute.value);
        }
        element.removeAttribute(attribute.name);
        blockedCount += 1;
      }
      blockedCount += stripStyle(element);
    }
  }
  return { html: doc.body.innerHTML, blockedCount };
}

export interface FrameLook {
  dark: boolean;
  plainText: boolean;
}

export function frameStyle({ dark, plainText }: FrameLook): string {
  const darkText = dark && plainText;
  const text = darkText ? '#e5e7eb' : '#1f2937';
  const link = darkText ? '#60a5fa' : '#3b82f6';
  const quoteBorder = darkText ? '#4b5563' : '#d1d5db';
  const quoted = darkText ? '#9ca3af' : '#6b7280';
  const background = dark && !plainText ? '#f8f9fa' : 'transparent';
  return [
    `body { margin: 0; padding: 16px; font-family: system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; font-size: 14px; line-height: 1.6; color: ${text}; background: ${background}; word-wrap: break-word; overflow-wrap: break-word; overflow: hidden; }`,
    'img { max-width: 100%; height: auto; }',
    `a { color: ${link}; }`,
    `blockquote { border-left: 3px solid ${quoteBorder}; margin: 8px 0; padding: 4px 12px; color: ${quoted}; }`,
    'pre { overflow-x: auto; }',
    'table { max-width: 100%; }',
  ].join('\n');
}

const attributeText = (value: string) => value.replace(/&/g, '&amp;').replace(/"/g, '&quot;');

// The whole document: its policy first in the head, so it is in force
// before anything in the body is read.
export function frameDocument(body: string, policy: FramePolicy, style: string): string {
  return (
    '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    `<meta http-equiv="Content-Security-Policy" content="${attributeText(FRAME_POLICIES[policy])}">` +
    '<meta http-equiv="x-dns-prefetch-control" content="off">' +
    '<meta name="referrer" content="no-referrer">' +
    `<style>${style}</style></head><body>${body}</body></html>`
  );
}

export type LinkTarget = { kind: 'browser'; url: string } | { kind: 'mailto'; url: string } | { kind: 'none' };

// Where a clicked address goes: web addresses to the browser, mail
// addresses to our composer, anything else nowhere.
export function linkTarget(raw: string | null): LinkTarget {
  if (raw === null) return { kind: 'none' };
  const address = raw.trim();
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return { kind: 'none' };
  }
  if (url.protocol === 'http:' || url.protocol === 'https:') return { kind: 'browser', url: url.href };
  if (url.protocol === 'mailto:') return { kind: 'mailto', url: address };
  return { kind: 'none' };
}

const XLINK = 'http://www.w3.org/1999/xlink';

function clickedLink(target: EventTarget | null): Element | null {
  const node = target as Node | null;
  const element = node && node.nodeType === 1 ? (node as Element) : (node?.parentElement ?? null);
  return element?.closest('a, area') ?? null;
}

const linkAddress = (link: Element): string | null => link.getAttribute('href') ?? link.getAttributeNS(XLINK, 'href');

export interface FrameHandlers {
  onLink(target: LinkTarget): void;
  // The body's height after writing and after each change of its size.
  onHeight?(height: number): void;
}

const POLICY_OF_DOCUMENT = /<meta http-equiv="Content-Security-Policy" content="([^"]*)">/;

// Writes `documentText` into the frame and wires its clicks and size.
// Returns what undoes the wiring (the document stays until the next write).
// A document keeps every policy it was ever given (writing anew reuses the
// same document), so a frame once written with one policy refuses another:
// loosening it takes a new frame.
// The frame must carry FRAME_SANDBOX before it is attached: the sandbox of
// a document is fixed when the frame's document is made, and setting the
// attribute later would leave the written document unsandboxed.
export function writeFrame(frame: HTMLIFrameElement, documentText: string, handlers: FrameHandlers): () => void {
  if (frame.getAttribute('sandbox') !== FRAME_SANDBOX) {
    throw new Error(`writeFrame: the frame must be created with sandbox="${FRAME_SANDBOX}" before it is attached`);
  }
  if (!frame.title) frame.title = FRAME_TITLE;
  const doc = frame.contentDocument;
  if (!doc) throw new Error('writeFrame: the frame has no document');
  const policy = POLICY_OF_DOCUMENT.exec(documentText)?.[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&') ?? '';
  const written = frame.dataset.writtenPolicy;
  if (written !== undefined && written !== policy) {
    throw new Error('writeFrame: this frame keeps the policy it was first written with; write into a new frame');
  }
  frame.dataset.writtenPolicy = policy;
  doc.open();
  doc.write(documentText);
  doc.close();

  // A press on a link never follows it inside the frame: every click, middle
  // click and key activation is taken here and routed.
  const onClick = (event: Event) => {
    const link = clickedLink(event.target);
    if (!link) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.type === 'click') handlers.onLink(linkTarget(linkAddress(link)));
  };
  const onSubmit = (event: Event) => event.preventDefault();
  doc.addEventListener('click', onClick, true);
  doc.addEventListener('auxclick', onClick, true);
  doc.addEventListener('submit', onSubmit, true);

  let frameRequest = 0;
  let observer: ResizeObserver | null = null;
  const measure = () => {
    const height = doc.body?.scrollHeight ?? 0;
    if (height > 0) handlers.onHeight?.(height);
  };
  measure();
  if (handlers.onHeight && typeof ResizeObserver !== 'undefined' && doc.body) {
    observer = new ResizeObserver(() => {
      if (frameRequest) cancelAnimationFrame(frameRequest);
      frameRequest = requestAnimationFrame(() => {
        frameRequest = 0;
        measure();
      });
    });
    observer.observe(doc.body);
  }
  return () => {
    doc.removeEventListener('click', onClick, true);
    doc.removeEventListener('auxclick', onClick, true);
    doc.removeEventListener('submit', onSubmit, true);
    observer?.disconnect();
    if (frameRequest) cancelAnimationFrame(frameRequest);
  };
}

// The content of a message as the frame shows it: sanitised HTML, or the
// escaped plain text preformatted. The caller sanitises; this only frames.
export function plainTextBody(escapedText: string): string {
  return `<pre style="white-space: pre-wrap; font-family: inherit;">${escapedText}</pre>`;
}
