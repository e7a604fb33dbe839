// A namespace-aware reader for the XML of WebDAV answers, into plain
// records. A DOM is far more than a multistatus needs: the answer of a large
// calendar is megabytes of calendar data in thousands of members, and
// building (then collecting) a node per element and text run was most of
// the page's time in reading one. Text is read as an XML parser delivers
// it: line ends normalised to LF, character and the predefined entity
// references replaced, CDATA taken as it stands. Anything not well formed,
// a prefix not declared, or a document type declaration (no WebDAV answer
// has one) fails.
export interface XmlElement {
  namespaceURI: string;
  localName: string;
  attributes: Record<string, string>;
  // Text runs and child elements, in document order.
  content: (XmlElement | string)[];
}

const XML_NS = 'http://www.w3.org/XML/1998/namespace';
const NAME = '[A-Za-z_\\u00C0-\\uFFFF][-A-Za-z0-9._:\\u00B7\\u00C0-\\uFFFF]*';
const START_TAG = new RegExp(`<(${NAME})((?:\\s+${NAME}\\s*=\\s*(?:"[^"<]*"|'[^'<]*'))*)\\s*(/?)>`, 'y');
const ATTRIBUTE = new RegExp(`(${NAME})\\s*=\\s*(?:"([^"<]*)"|'([^'<]*)')`, 'g');
const END_TAG = new RegExp(`</(${NAME})\\s*>`, 'y');
const PREDEFINED: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

export class XmlError extends Error {}

function fail(what: string): never {
  throw new XmlError(what);
}

function decodeReference(body: string): string {
  const named = PREDEFINED[body];
  if (named !== undefined) return named;
  const code = /^#x[0-9A-Fa-f]+$/.test(body) ? parseInt(body.slice(2), 16) : /^#[0-9]+$/.test(body) ? parseInt(body.slice(1), 10) : NaN;
  if (!(code === 0x9 || code === 0xa || code === 0xd || (code >= 0x20 && code <= 0xd7ff) || (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff))) {
    fail(`unknown reference &${body};`);
  }
  return String.fromCodePoint(code);
}

// Line ends first: a reference to CR stays a CR.
function decodeText(raw: string): string {
  const text = raw.includes('\r') ? raw.replace(/\r\n?/g, '\n') : raw;
  if (!text.includes('&')) return text;
  return text.replace(/&([^;&]*)(;?)/g, (_, body: string, semi: string) => (semi ? decodeReference(body) : fail('a bare & in text')));
}

const isBlank = (text: string) => /^[ \t\r\n]*$/.test(text);

export function readXml(xml: string): XmlElement {
  let at = xml.charCodeAt(0) === 0xfeff ? 1 : 0;
  const open: XmlElement[] = [];
  const names: string[] = [];
  const scopes: Record<string, string>[] = [{ xml: XML_NS }];
  let root: XmlElement | null = null;
  while (at < xml.length) {
    const lt = xml.indexOf('<', at);
    const textEnd = lt < 0 ? xml.length : lt;
    if (textEnd > at) {
      const raw = xml.slice(at, textEnd);
      const top = open[open.length - 1];
      if (top) top.content.push(decodeText(raw));
      else if (!isBlank(raw)) fail('text outside the root element');
    }
    if (lt < 0) break;
    at = lt;
    if (xml.startsWith('<!--', at)) {
      const end = xml.indexOf('-->', at + 4);
      if (end < 0) fail('an unclosed comment');
      at = end + 3;
    } else if (xml.startsWith('<![CDATA[', at)) {
      const end = xml.indexOf(']]>', at + 9);
      const top = open[open.length - 1];
      if (end < 0 || !top) fail('a misplaced CDATA section');
      top.content.push(xml.slice(at + 9, end).replace(/\r\n?/g, '\n'));
      at = end + 3;
    } else if (xml.startsWith('<?', at)) {
      const end = xml.indexOf('?>', at + 2);
      if (end < 0) fail('an unclosed processing instruction');
      at = end + 2;
    } else if (xml.startsWith('</', at)) {
      END_TAG.lastIndex = at;
      const match = END_TAG.exec(xml);
      if (!match || match[1] !== names.pop()) fail('a mismatched end tag');
      open.pop();
      scopes.pop();
      at = END_TAG.lastIndex;
    } else {
      START_TAG.lastIndex = at;
      const match = START_TAG.exec(xml);
      if (!match) fail('a malformed tag');
      if (root && open.length === 0) fail('a second root element');
      const [, qname, attributeText, empty] = match as unknown as [string, string, string, string];
      let scope = scopes[scopes.length - 1]!;
      const attributes: Record<string, string> = {};
      if (attributeText) {
        for (const a of attributeText.matchAll(ATTRIBUTE)) {
          const name = a[1]!;
          if (name in attributes) fail('a repeated attribute');
          const value = decodeText(a[2] ?? a[3] ?? '').replace(/[\t\n]/g, ' ');
          attributes[name] = value;
          if (name === 'xmlns' || name.startsWith('xmlns:')) {
            if (scope === scopes[scopes.length - 1]) scope = { ...scope };
            scope[name === 'xmlns' ? '' : name.slice(6)] = value;
          }
        }
      }
      const colon = qname.indexOf(':');
      const prefix = colon < 0 ? '' : qname.slice(0, colon);
      const namespaceURI = Object.hasOwn(scope, prefix) ? scope[prefix]! : prefix ? fail(`the undeclared prefix ${prefix}`) : '';
      for (const name of Object.keys(attributes)) {
        const c = name.indexOf(':');
        if (c > 0 && name.slice(0, c) !== 'xmlns' && !Object.hasOwn(scope, name.slice(0, c))) fail(`the undeclared prefix ${name.slice(0, c)}`);
      }
      const element: XmlElement = { namespaceURI, localName: colon < 0 ? qname : qname.slice(colon + 1), attributes, content: [] };
      const parent = open[open.length - 1];
      if (parent) parent.content.push(element);
      else root = element;
      if (!empty) {
        open.push(element);
        names.push(qname);
        scopes.push(scope);
      }
      at = START_TAG.lastIndex;
    }
  }
  if (!root || open.length > 0) fail(root ? 'an unclosed element' : 'no root element');
  return root;
}

export function* childElements(parent: XmlElement): Generator<XmlElement> {
  for (const c of parent.content) if (typeof c !== 'string') yield c;
}

export function textContent(element: XmlElement): string {
  if (element.content.length === 1 && typeof element.content[0] === 'string') return element.content[0];
  let text = '';
  for (const c of element.content) text += typeof c === 'string' ? c : textContent(c);
  return text;
}

// The first descendant element of that name, depth first.
export function findElement(parent: XmlElement, ns: string, name: string): XmlElement | null {
  for (const c of childElements(parent)) {
    if (c.namespaceURI === ns && c.localName === name) return c;
    const found = findElement(c, ns, name);
    if (found) return found;
  }
  return null;
}

export function findElements(parent: XmlElement, ns: string, name: string, into: XmlElement[] = []): XmlElement[] {
  for (const c of childElements(parent)) {
    if (c.namespaceURI === ns && c.localName === name) into.push(c);
    findElements(c, ns, name, into);
  }
  return into;
}
