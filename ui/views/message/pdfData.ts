// The binary data pdf.js asks for while drawing — the standard fonts a PDF
// names without embedding them (Helvetica, Times, Courier, Symbol, ...) and
// the image decoders' WebAssembly — served from the program's own assets.
// Their file names carry content tags, so pdf.js's "base URL + file name"
// cannot reach them; it asks this factory by file name instead.
// Eager: the names are a few short strings, not worth a script each.
const bundled: Record<string, string> = {
  ...import.meta.glob<string>('../../../node_modules/pdfjs-dist/standard_fonts/*.{pfb,ttf}', { query: '?url', import: 'default', eager: true }),
  ...import.meta.glob<string>('../../../node_modules/pdfjs-dist/wasm/*.wasm', { query: '?url', import: 'default', eager: true }),
};

const byName = new Map(Object.entries(bundled).map(([path, url]) => [path.slice(path.lastIndexOf('/') + 1), url]));

/** The URL of the bundled file pdf.js asks for by name; undefined for one we do not carry. */
export function bundledPdfAsset(filename: string): string | undefined {
  return byName.get(filename);
}

// pdf.js builds this with its data "URLs"; we only need the file names it asks for.
export class BundledPdfData {
  constructor(_options: Record<string, unknown>) {}

  async fetch({ kind, filename }: { kind: string; filename: string }): Promise<Uint8Array> {
    const url = kind === 'standardFontDataUrl' || kind === 'wasmUrl' ? bundledPdfAsset(filename) : undefined;
    if (!url) throw new Error(`no bundled PDF data "${filename}"`);
    const response = await fetch(url);
    if (!response.ok) throw new Error(`PDF data "${filename}": ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  }
}

// The getDocument options that route pdf.js's data through BundledPdfData;
// the worker fetches nothing itself. The "URLs" only tell pdf.js that the data
// exists, but it refuses to open any document when one lacks its closing "/".
export const bundledPdfDataOptions = {
  useWorkerFetch: false,
  BinaryDataFactory: BundledPdfData,
  standardFontDataUrl: 'bundled:/',
  wasmUrl: 'bundled:/',
} as const;
