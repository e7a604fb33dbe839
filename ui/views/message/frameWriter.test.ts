// @vitest-environment jsdom
// What the frame writer takes out of a message before the frame sees it.
// The engine's own refusal (the frame's policy) is checked in the real
// program; here the DOM-level removal, which must hold on its own.
import { describe, expect, it, vi } from 'vitest';
import { FRAME_POLICIES, FRAME_SANDBOX, frameDocument, linkTarget, prepareBody, writeFrame } from './frameWriter';

const REMOTE = /x\.test/;

function sandboxedFrame(): HTMLIFrameElement {
  const frame = document.createElement('iframe');
  frame.setAttribute('sandbox', FRAME_SANDBOX);
  document.body.append(frame);
  return frame;
}

describe('prepareBody, blocked', () => {
  it.each([
    ['img src', '<img src="https://x.test/a.png" alt="a">'],
    ['img srcset', '<img srcset="https://x.test/a.png 2x">'],
    ['protocol-relative src', '<img src="//x.test/a.png">'],
    ['relative src', '<img src="/a.png?x.test">'],
    ['picture source', '<picture><source srcset="http://x.test/a.png"><img src="data:image/png;base64,AA"></picture>'],
    ['video poster and src', '<video poster="http://x.test/p.png" src="http://x.test/v.mp4"></video>'],
    ['audio source', '<audio><source src="http://x.test/a.mp3"></audio>'],
    ['background attribute', '<table background="http://x.test/b.png"><tr><td background="http://x.test/c.png">x</td></tr></table>'],
    ['svg image', '<svg><image href="http://x.test/a.png"></image></svg>'],
    ['svg image xlink', '<svg xmlns:xlink="http://www.w3.org/1999/xlink"><image xlink:href="http://x.test/a.png"></image></svg>'],
    ['svg use', '<svg><use href="http://x.test/s.svg#a"></use></svg>'],
    ['svg feImage', '<svg><filter><feImage href="http://x.test/a.png"></feImage></filter></svg>'],
    ['css url', '<div style="background: url(http://x.test/a.png)">x</div>'],
    ['css url quoted', `<div style="background-image: url('https://x.test/a.png')">x</div>`],
    ['css url entity-quoted', '<div style="background-image: url(&quot;https://x.test/a.png&quot;)">x</div>'],
    ['css url protocol-relative', '<div style="background: url(//x.test/a.png)">x</div>'],
    ['css image-set', '<div style="background-image: image-set(&quot;https://x.test/a.png&quot; 1x)">x</div>'],
    ['css escaped url', '<div style="background: u\\72l(https://x.test/a.png)">x</div>'],
    ['style element', '<style>@import url(http://x.test/a.css); @font-face { src: url(http://x.test/f.woff) }</style><p>x</p>'],
    ['link elements', '<link rel="stylesheet" href="http://x.test/a.css"><link rel="prefetch" href="http://x.test/b"><link rel="preload" href="http://x.test/c">'],
    ['meta refresh', '<meta http-equiv="refresh" content="0; url=http://x.test/">'],
    ['object, embed, iframe', '<object data="http://x.test/o"></object><embed src="http://x.test/e"><iframe src="http://x.test/i"></iframe>'],
    ['input image', '<input type="image" src="http://x.test/i.png">'],
  ])('%s', (_name, html) => {
    const { html: out, blockedCount } = prepareBody(html, 'blocked');
    const withoutMarkers = out.replace(/data-blocked-src="[^"]*"/g, '');
    expect(withoutMarkers).not.toMatch(REMOTE);
    expect(blockedCount).toBeGreaterThan(0);
  });

  it('keeps an image address as its marker, and links and local images', () => {
    const { html } = prepareBody(
      '<a href="https://x.test/page">go</a><img src="https://x.test/a.png"><img src="cid:logo"><img src="data:image/png;base64,AA">',
      'blocked',
    );
    expect(html).toContain('href="https://x.test/page"');
    expect(html).toContain('data-blocked-src="https://x.test/a.png"');
    expect(html).toContain('src="cid:logo"');
    expect(html).toContain('src="data:image/png;base64,AA"');
  });

  it.each(['blocked', 'allowed'] as const)('%s: a link keeps only an address the click can route', (policy) => {
    const { html } = prepareBody(
      '<a href="https://x.test/a">w</a><a href="mailto:a@x.test">m</a><a href="#top">f</a>' +
        '<a href="/index.html">own</a><a href="relative">rel</a><a href="file:///etc/passwd">file</a><a href="tel:1">tel</a>',
      policy,
    );
    const opens = 'target="_blank" rel="noopener noreferrer"';
    expect(html).toBe(
      `<a href="https://x.test/a" ${opens}>w</a><a href="mailto:a@x.test" ${opens}>m</a><a href="#top">f</a><a>own</a><a>rel</a><a>file</a><a>tel</a>`,
    );
  });

  it.each([
    ['inside a table cell', '<table><tr><td><style>p { color: red }</style>x</td></tr></table>', '<table><tbody><tr><td>x</td></tr></tbody></table>'],
    ['inside noscript', '<noscript><link rel="stylesheet" href="a.css"></noscript><p>x</p>', '<p>x</p>'],
    ['in an SVG drawing', '<svg><script>1</script><style>a {}</style><circle r="1"></circle></svg>', '<svg><circle r="1"></circle></svg>'],
    ['one inside another', '<object><embed><iframe></iframe></object><p>x</p>', '<p>x</p>'],
  ])('drops elements that load by themselves wherever they sit: %s', (_name, html, expected) => {
    expect(prepareBody(html, 'blocked').html).toBe(expected);
  });

  it('treats a link in an SVG drawing as any other link', () => {
    const { html } = prepareBody('<svg><a href="/index.html"><text>own</text></a><a href="https://x.test/">w</a></svg>', 'blocked');
    expect(html).toBe('<svg><a><text>own</text></a><a href="https://x.test/" target="_blank" rel="noopener noreferrer">w</a></svg>');
  });

  it('leaves a message without remote content as it was', () => {
    expect(prepareBody('<p style="color: red;">hi</p>', 'blocked')).toEqual({ html: '<p style="color: red;">hi</p>', blockedCount: 0 });
  });

  it('allowed keeps remote images but still drops elements that load by themselves', () => {
    const { html } = prepareBody('<img src="https://x.test/a.png"><link rel="stylesheet" href="http://x.test/a.css">', 'allowed');
    expect(html).toBe('<img src="https://x.test/a.png">');
  });
});

describe('the frame document', () => {
  it.each(['blocked', 'allowed'] as const)('%s carries its policy and no DNS prefetch ahead of the body', (policy) => {
    const doc = frameDocument('<p>x</p>', policy, 'body{}');
    const head = doc.slice(0, doc.indexOf('<body>'));
    expect(head).toContain(`content="${FRAME_POLICIES[policy].replace(/'/g, "'")}"`);
    expect(head).toContain('x-dns-prefetch-control" content="off"');
  });

  it('the blocked policy admits no remote address at all', () => {
    expect(FRAME_POLICIES.blocked).not.toMatch(/https?:|\*/);
    expect(FRAME_POLICIES.allowed).toMatch(/img-src [^;]*https:/);
  });
});

describe('links', () => {
  it.each([
    ['https://example.com/a', { kind: 'browser', url: 'https://example.com/a' }],
    ['HTTP://Example.com', { kind: 'browser', url: 'http://example.com/' }],
    ['mailto:ada@example.com?subject=hi', { kind: 'mailto', url: 'mailto:ada@example.com?subject=hi' }],
    ['javascript:alert(1)', { kind: 'none' }],
    ['data:text/html,x', { kind: 'none' }],
    ['file:///etc/passwd', { kind: 'none' }],
    ['tel:+1555', { kind: 'none' }],
    ['/relative', { kind: 'none' }],
    [null, { kind: 'none' }],
  ])('%s', (href, expected) => expect(linkTarget(href)).toEqual(expected));

  it('a click on a link is taken from the frame and routed', () => {
    const frame = sandboxedFrame();
    const onLink = vi.fn();
    writeFrame(frame, frameDocument('<a href="https://example.com/x"><b id="in">x</b></a><a id="js" href="javascript:void(0)">y</a>', 'blocked', ''), { onLink });
    const doc = frame.contentDocument!;
    const click = (id: string) => {
      const event = new (frame.contentWindow as Window & typeof globalThis).MouseEvent('click', { bubbles: true, cancelable: true });
      doc.getElementById(id)!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click('in')).toBe(true);
    expect(click('js')).toBe(true);
    expect(onLink.mock.calls).toEqual([[{ kind: 'browser', url: 'https://example.com/x' }], [{ kind: 'none' }]]);
  });

  it('refuses a frame attached without its sandbox', () => {
    const frame = document.createElement('iframe');
    document.body.append(frame);
    frame.setAttribute('sandbox', 'allow-scripts');
    expect(() => writeFrame(frame, frameDocument('<p>x</p>', 'blocked', ''), { onLink: () => {} })).toThrow(/sandbox/);
    expect(frame.contentDocument!.body.textContent).toBe('');
  });
});

describe('writing a frame again', () => {
  it('keeps its policy: a looser one needs a new frame', () => {
    const frame = sandboxedFrame();
    const onLink = () => {};
    writeFrame(frame, frameDocument('<p>a</p>', 'blocked', ''), { onLink });
    writeFrame(frame, frameDocument('<p>b</p>', 'blocked', 'p{}'), { onLink });
    expect(() => writeFrame(frame, frameDocument('<p>c</p>', 'allowed', ''), { onLink })).toThrow(/new frame/);
    expect(frame.contentDocument!.body.textContent).toBe('b');
  });
});
