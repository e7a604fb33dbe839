// The modal dialog: rendered into the body above the page, with the modal
// enter and exit transitions of the style sheet.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export const MODAL_EXIT_MS = 150;

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title?: ReactNode;
  children?: ReactNode;
  width?: string;
  zIndex?: string;
  panelClassName?: string;
  renderHeader?: () => ReactNode;
}

type Phase = 'enter' | 'enter-active' | 'exit-active';

export function Modal({
  isOpen,
  onClose,
  title,
  children,
  width = 'w-72',
  zIndex = 'z-50',
  panelClassName = '',
  renderHeader,
}: ModalProps) {
  const [rendered, setRendered] = useState(isOpen);
  const [phase, setPhase] = useState<Phase>('enter');
  const root = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    if (isOpen) {
      setRendered(true);
      setPhase('enter');
      // One frame in the start state, so the transition has something to run from.
      const frame = requestAnimationFrame(() => setPhase('enter-active'));
      return () => cancelAnimationFrame(frame);
    }
    setPhase('exit-active');
    const timer = setTimeout(() => setRendered(false), MODAL_EXIT_MS);
    return () => clearTimeout(timer);
  }, [isOpen]);

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [isOpen]);

  // A right click inside stays inside: neither the page's own menus nor its
  // suppression of the engine's menu see it.
  useEffect(() => {
    const element = root.current;
    if (!element) return;
    const stop = (e: Event) => e.stopPropagation();
    element.addEventListener('contextmenu', stop);
    return () => element.removeEventListener('contextmenu', stop);
  }, [rendered]);

  if (!rendered) return null;
  const transition = phase === 'enter' ? 'modal-enter' : phase === 'enter-active' ? 'modal-enter modal-enter-active' : 'modal-exit modal-exit-active';

  return createPortal(
    <div ref={root} role="dialog" aria-modal="true" className={`fixed inset-0 ${zIndex} flex items-center justify-center ${transition}`}>
      <div data-testid="modal-backdrop" className="glass-backdrop absolute inset-0 bg-black/20" onClick={() => onClose()} />
      <div className={`modal-panel glass-modal relative max-h-[90vh] overflow-auto rounded-xl border border-border-primary bg-surface-modal ${width} ${panelClassName}`}>
        {renderHeader ? (
          renderHeader()
        ) : (
          <div className="flex items-center justify-between border-b border-border-secondary px-4 py-3">
            <h2 className="text-sm font-semibold text-text-primary">{title}</h2>
            <button
              type="button"
              aria-label="Close"
              onClick={() => onClose()}
              className="rounded px-1 text-lg leading-none text-text-tertiary hover:bg-bg-hover hover:text-text-primary"
            >
              ×
            </button>
          </div>
        )}
        {children}
      </div>
    </div>,
    document.body,
  );
}
