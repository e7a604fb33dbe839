// Opens a PDF with pdf.js for drawing onto canvases. The library is loaded on
// first use so that windows which never preview a PDF do not carry it, and its
// worker comes from the program's own assets: the window policy admits
// scripts and workers from the program only.
import type { PDFDocumentProxy } from 'pdfjs-dist';

import { bundledPdfDataOptions } from './pdfData';

let configured: Promise<typeof import('pdfjs-dist')> | null = null;

function library(): Promise<typeof import('pdfjs-dist')> {
  configured ??= Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url')]).then(
    ([pdfjs, worker]) => {
      pdfjs.GlobalWorkerOptions.workerSrc = worker.default;
      return pdfjs;
    },
  );
  return configured;
}

export interface OpenedPdf {
  document: Promise<PDFDocumentProxy>;
  // Stops loading and frees the worker; safe to call at any time.
  close(): void;
}

export function openPdf(bytes: Uint8Array): OpenedPdf {
  let closed = false;
  let destroy: (() => Promise<void>) | null = null;
  const document = library().then((pdfjs) => {
    if (closed) throw new Error('PDF preview closed');
    const task = pdfjs.getDocument({
      // The worker takes ownership of the buffer it is given; the caller's
      // bytes are still needed for Download.
      data: bytes.slice(),
      // The window policy forbids eval; a PDF's own scripts and forms never run.
      isEvalSupported: false,
      enableXfa: false,
      // Fonts a PDF names without embedding them, and the image decoders.
      ...bundledPdfDataOptions,
    });
    destroy = () => task.destroy();
    return task.promise;
  });
  return {
    document,
    close() {
      closed = true;
      void destroy?.();
    },
  };
}
