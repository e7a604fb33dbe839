// The opener's link-click script, which the native side adds to every page,
// run against a DOM: which clicks it hands to the opener and which it leaves
// to the page.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { JSDOM, VirtualConsole } from 'jsdom';
import { describe, expect, it } from 'vitest';

function linkClickScript(): string {
  const source = readFileSync(resolve(__dirname, '../../src/shell/facilities/opener.cpp'), 'utf8');
  const match = /R"js\(([\s\S]*?)\)js"/.exec(source);
  if (!match) throw new Error('the link-click script is not in opener.cpp');
  return match[1];
}

function page() {
  const dom = new JSDOM(
    `<a id="blank" target="_blank" href="https://example.com/x"><span id="inner">x</span></a>
     <a id="plain" href="https://example.com/y">y</a>
     <a id="file" target="_blank" href="file:///etc/passwd">f</a>
     <a id="js" target="_blank" href="javascript:void(0)">j</a>
     <a id="mail" href="mailto:ada@example.com">m</a>
     <a id="tel" target="_blank" href="tel:+15551234">t</a>
     <a id="nohref" target="_blank">n</a>
     <a id="cancelled" target="_blank" href="https://example.com/c">c</a>`,
    // A quiet console: jsdom reports the default navigation of links left to the page as unimplemented.
    { runScripts: 'outside-only', url: 'orvalix://localhost/index.html', virtualConsole: new VirtualConsole() },
  );
  const w = dom.window as Window & typeof globalThis & { webkit: unknown };
  const sent: unknown[] = [];
  w.webkit = {
    messageHandlers: {
      orvalix: {
        postMessage: (m: string) => {
          sent.push(JSON.parse(m));
          return Promise.resolve('null');
        },
      },
    },
  };
  // Installed twice (a page can see the script again): still one click, one call.
  w.eval(linkClickScript());
  w.eval(linkClickScript());
  w.document.getElementById('cancelled')!.addEventListener('click', (e) => e.preventDefault());
  const click = (id: string, init: MouseEventInit = {}) => {
    const event = new w.MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
    w.document.getElementById(id)!.dispatchEvent(event);
    return event.defaultPrevented;
  };
  return { click, sent };
}

describe('link-click script', () => {
  it.each([
    { id: 'blank', init: {}, url: 'https://example.com/x' },
    { id: 'inner', init: {}, url: 'https://example.com/x' },
    { id: 'plain', init: { ctrlKey: true }, url: 'https://example.com/y' },
    { id: 'plain', init: { shiftKey: true }, url: 'https://example.com/y' },
    { id: 'mail', init: { shiftKey: true }, url: 'mailto:ada@example.com' },
    { id: 'tel', init: {}, url: 'tel:+15551234' },
  ])('hands $id $init to the opener and keeps the page', ({ id, init, url }) => {
    const { click, sent } = page();
    expect(click(id, init)).toBe(true);
    expect(sent).toEqual([{ cmd: 'opener:open_url', args: { url } }]);
  });

  it.each([
    { id: 'plain', init: {} },
    { id: 'blank', init: { altKey: true } },
    { id: 'blank', init: { metaKey: true } },
    { id: 'blank', init: { button: 1 } },
    { id: 'file', init: {} },
    { id: 'js', init: {} },
    { id: 'nohref', init: {} },
  ])('leaves $id $init to the page', ({ id, init }) => {
    const { click, sent } = page();
    expect(click(id, init)).toBe(false);
    expect(sent).toEqual([]);
  });

  it('leaves a click the page cancelled alone', () => {
    const { click, sent } = page();
    expect(click('cancelled')).toBe(true);
    expect(sent).toEqual([]);
  });
});
