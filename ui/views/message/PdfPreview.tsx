// A PDF drawn page by page onto canvases. Only the canvases are shown: no
// text or annotation layer, so the document's links cannot be followed and
// its scripts never run. The first pages are drawn at once; the others when
// they scroll near the view.
import type { PDFDocumentProxy, RenderTask } from 'pdfjs-dist';
import { useEffect, useRef, useState } from 'react';

import { openPdf } from './pdfDocument';

// Documents this short are drawn whole without waiting for scrolling.
const DRAW_ALL_UP_TO = 3;
const PAGE_WIDTH_CSS = 740;

type State = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; doc: PDFDocumentProxy };

function PdfPage({ doc, pageNumber, eager }: { doc: PDFDocumentProxy; pageNumber: number; eager: boolean }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [visible, setVisible] = useState(eager);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (visible) return;
    const canvas = canvasRef.current;
    if (!canvas) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setVisible(true);
      },
      { rootMargin: '400px 0px' },
    );
    observer.observe(canvas);
    return () => observer.disconnect();
  }, [visible]);

  useEffect(() => {
    if (!visible) return;
    let task: RenderTask | null = null;
    let live = true;
    doc
      .getPage(pageNumber)
      .then((page) => {
        const canvas = canvasRef.current;
        if (!live || !canvas) return;
        const base = page.getViewport({ scale: 1 });
        const cssScale = PAGE_WIDTH_CSS / base.width;
        const ratio = window.devicePixelRatio || 1;
        const viewport = page.getViewport({ scale: cssScale * ratio });
        canvas.width = Math.floor(viewport.width);
        canvas.height = Math.floor(viewport.height);
        canvas.style.width = `${Math.floor(viewport.width / ratio)}px`;
        canvas.style.height = `${Math.floor(viewport.height / ratio)}px`;
        task = page.render({ canvas, viewport });
        return task.promise;
      })
      .then(
        () => live && canvasRef.current?.setAttribute('data-drawn', ''),
        (error: unknown) => {
          if (!live || (error instanceof Error && error.name === 'RenderingCancelledException')) return;
          console.error(`Failed to draw PDF page ${pageNumber}:`, error);
          setFailed(true);
        },
      );
    return () => {
      live = false;
      task?.cancel();
    };
  }, [doc, pageNumber, visible]);

  if (failed) return <p className="py-4 text-center text-sm text-danger">Failed to draw page {pageNumber}</p>;
  return (
    <canvas
      ref={canvasRef}
      data-pdf-page={pageNumber}
      aria-label={`Page ${pageNumber}`}
      // Until drawn, a page holds a letter-sized place so that scrolling reaches the ones below it.
      style={{ width: PAGE_WIDTH_CSS, height: Math.round((PAGE_WIDTH_CSS * 11) / 8.5) }}
      className="mx-auto block max-w-full bg-white shadow"
    />
  );
}

export function PdfPreview({ bytes, title }: { bytes: Uint8Array; title: string }) {
  const [state, setState] = useState<State>({ kind: 'loading' });

  useEffect(() => {
    const opened = openPdf(bytes);
    let live = true;
    opened.document.then(
      (doc) => live && setState({ kind: 'ready', doc }),
      (error: unknown) => {
        if (!live) return;
        console.error('Failed to open PDF:', error);
        setState({ kind: 'failed' });
      },
    );
    return () => {
      live = false;
      opened.close();
    };
  }, [bytes]);

  if (state.kind === 'loading') return <p className="py-10 text-center text-sm text-text-tertiary">Loading preview...</p>;
  if (state.kind === 'failed') return <p className="py-10 text-center text-sm text-danger">Failed to load preview</p>;
  const count = state.doc.numPages;
  return (
    <div data-preview="pdf" role="document" aria-label={title} className="flex flex-col gap-3">
      {Array.from({ length: count }, (_, i) => (
        <PdfPage key={i} doc={state.doc} pageNumber={i + 1} eager={i === 0 || count <= DRAW_ALL_UP_TO} />
      ))}
    </div>
  );
}
