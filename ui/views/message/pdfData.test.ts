import { describe, expect, it } from 'vitest';

import { BundledPdfData, bundledPdfAsset } from './pdfData';

describe('the PDF data the program bundles', () => {
  // The files pdf.js asks for by name: the symbol fonts it always loads, the
  // standard fonts, and its image decoders.
  it.each(['FoxitSymbol.pfb', 'FoxitDingbats.pfb', 'FoxitSerif.pfb', 'LiberationSans-Regular.ttf', 'openjpeg.wasm', 'jbig2.wasm', 'qcms_bg.wasm'])(
    'carries %s',
    (name) => {
      expect(bundledPdfAsset(name)).toBeTypeOf('function');
    },
  );

  it('refuses a name it does not carry and a kind it does not serve', async () => {
    const data = new BundledPdfData({});
    await expect(data.fetch({ kind: 'standardFontDataUrl', filename: '../../etc/passwd' })).rejects.toThrow('no bundled PDF data "../../etc/passwd"');
    await expect(data.fetch({ kind: 'cMapUrl', filename: 'FoxitSymbol.pfb' })).rejects.toThrow('no bundled PDF data');
  });
});
