import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { BundledPdfData, bundledPdfAsset, bundledPdfDataOptions } from './pdfData';
import { symbolPdf } from './testing/onePagePdf';

const root = fileURLToPath(new URL('../../../', import.meta.url));

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the PDF data the program bundles', () => {
  // The files pdf.js asks for by name: the symbol fonts it always loads, the
  // standard fonts, and its image decoders.
  it.each(['FoxitSymbol.pfb', 'FoxitDingbats.pfb', 'FoxitSerif.pfb', 'LiberationSans-Regular.ttf', 'openjpeg.wasm', 'jbig2.wasm', 'qcms_bg.wasm'])(
    'carries %s',
    (name) => {
      expect(bundledPdfAsset(name)).toMatch(new RegExp(`/${name.replace('.', '\\.')}$`));
    },
  );

  it('refuses a name it does not carry and a kind it does not serve', async () => {
    const data = new BundledPdfData({});
    await expect(data.fetch({ kind: 'standardFontDataUrl', filename: '../../etc/passwd' })).rejects.toThrow('no bundled PDF data "../../etc/passwd"');
    await expect(data.fetch({ kind: 'cMapUrl', filename: 'FoxitSymbol.pfb' })).rejects.toThrow('no bundled PDF data');
  });

  // pdf.js itself must accept the options and ask the factory for the font a
  // document names: options it refuses leave the preview with no document.
  it('is what pdf.js asks for the Symbol font of a document that does not embed it', async () => {
    const fetched: string[] = [];
    const asked = vi.spyOn(BundledPdfData.prototype, 'fetch');
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url.slice(url.lastIndexOf('/') + 1));
      // The test server's asset URLs: "/@fs/<absolute path>" or "/<path in the checkout>".
      return new Response(readFileSync(url.startsWith('/@fs/') ? url.slice('/@fs'.length) : root + url.slice(1)));
    });
    const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
    const task = pdfjs.getDocument({ data: symbolPdf(), isEvalSupported: false, ...bundledPdfDataOptions });
    try {
      const doc = await task.promise;
      const page = await doc.getPage(1);
      await page.getOperatorList();
      expect(fetched).toEqual(['FoxitSymbol.pfb']);
      // pdf.js got the font's bytes, not a failure it would draw round with a stand-in.
      const given = await Promise.all(asked.mock.results.map((r) => r.value as Promise<Uint8Array>));
      expect(given.map((bytes) => bytes.byteLength)).toEqual([readFileSync(root + 'node_modules/pdfjs-dist/standard_fonts/FoxitSymbol.pfb').byteLength]);
    } finally {
      await task.destroy();
    }
  });
});
