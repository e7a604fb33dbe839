// @vitest-environment jsdom
// The WebDAV reader against a DOM parser on the same text: the same
// elements, namespaces, attributes and text, and the same documents refused.
import { describe, expect, it } from 'vitest';
import { readXml, type XmlElement } from './xmlReader';

interface Shape {
  ns: string;
  name: string;
  attributes: Record<string, string>;
  text: string;
  children: Shape[];
}

const ours = (e: XmlElement): Shape => {
  const children = e.content.filter((c): c is XmlElement => typeof c !== 'string').map(ours);
  const text = (x: XmlElement): string => x.content.map((c) => (typeof c === 'string' ? c : text(c))).join('');
  return { ns: e.namespaceURI, name: e.localName, attributes: e.attributes, text: text(e), children };
};
const dom = (e: Element): Shape => ({
  ns: e.namespaceURI ?? '',
  name: e.localName,
  attributes: Object.fromEntries(Array.from(e.attributes).map((a) => [a.name, a.value])),
  text: e.textContent ?? '',
  children: Array.from(e.children).map(dom),
});
const domRead = (xml: string): Shape | null => {
  const doc = new DOMParser().parseFromString(xml, 'application/xml');
  return doc.getElementsByTagName('parsererror').length > 0 ? null : dom(doc.documentElement);
};
const ourRead = (xml: string): Shape | null => {
  try {
    return ours(readXml(xml));
  } catch {
    return null;
  }
};

describe('readXml', () => {
  it.each<[name: string, xml: string]>([
    ['prefixes declared on the root and redeclared below', '<?xml version="1.0"?><d:a xmlns:d="DAV:" xmlns:c="urn:c"><d:b><c:x/></d:b><e:b xmlns:e="DAV:"><d:c xmlns:d="urn:other"/></e:b></d:a>'],
    ['a default namespace, and one undone', '<a xmlns="DAV:"><b/><c xmlns=""><d/></c></a>'],
    ['CRLF and lone CR in text become LF, a CR reference stays', '<a>BEGIN:VCALENDAR\r\nX:1\rY:2&#13;\nEND</a>'],
    ['entities and character references', '<a t="x &amp; &quot;y&quot;">&lt;&gt;&amp;&apos;&#233;&#x1F600;</a>'],
    ['CDATA taken as it stands, next to text', '<a>one <![CDATA[<b>&amp;</b>\r\n]]> two</a>'],
    ['comments and processing instructions around and inside', '<!-- c --><?pi x?><a><!-- in --><b>t<?p?>u</b></a>\n<!-- after -->'],
    ['attributes in either quotes, tabs and newlines in values', "<a x='1' y = \"2\tz\nw\"/>"],
    ['a byte order mark', '\uFEFF<a>b</a>'],
    ['an unclosed element', '<a><b></a>'],
    ['mismatched end tag', '<a></b>'],
    ['two roots', '<a/><b/>'],
    ['text after the root', '<a/>junk'],
    ['an undeclared prefix', '<d:a/>'],
    ['an undeclared attribute prefix', '<a q:x="1"/>'],
    ['a bare ampersand', '<a>fish & chips</a>'],
    ['an unknown entity', '<a>&nbsp;</a>'],
    ['a repeated attribute', '<a x="1" x="2"/>'],
    ['nothing at all', '   '],
  ])('%s', (_, xml) => {
    expect(ourRead(xml)).toEqual(domRead(xml));
  });

  it('refuses a document type declaration, which no WebDAV answer carries', () => {
    expect(ourRead('<!DOCTYPE a [<!ENTITY e "boom">]><a>&e;</a>')).toBeNull();
  });
});
