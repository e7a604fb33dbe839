// The window's own title bar in place of the native frame.
import { Copy, Minus, Square, X } from 'lucide-react';
import { useCallback, useEffect, useState, type MouseEvent } from 'react';

import iconUrl from '../../assets/icon.png';
import { close, isMaximized, minimize, startDragging, toggleMaximize } from '../../shell/window';

export const isMacPlatform = () => typeof navigator !== 'undefined' && navigator.userAgent.includes('Macintosh');

// Marked parts of the bar move the window; its buttons do not.
function dragFromBar(e: MouseEvent<HTMLElement>) {
  if (e.button !== 0 || !(e.target instanceof Element)) return;
  if (!e.target.closest('[data-drag-region]') || e.target.closest('button')) return;
  if (e.detail === 2) {
    void toggleMaximize().catch(() => {});
    return;
  }
  void startDragging().catch(() => {});
}

export function TitleBar() {
  const mac = isMacPlatform();
  const [maximized, setMaximized] = useState(false);
  const refresh = useCallback(() => void isMaximized().then(setMaximized, () => {}), []);

  useEffect(() => {
    refresh();
    window.addEventListener('resize', refresh);
    return () => window.removeEventListener('resize', refresh);
  }, [refresh]);

  const button = 'flex h-9 w-11 items-center justify-center text-text-secondary transition-colors hover:bg-bg-hover';
  return (
    <div
      data-drag-region
      data-testid="title-bar"
      onMouseDown={dragFromBar}
      className="flex h-9 shrink-0 select-none items-center border-b border-border-secondary bg-sidebar-bg"
    >
      <div data-drag-region className="flex flex-1 items-center gap-2" style={{ paddingLeft: mac ? 80 : 16 }}>
        <img src={iconUrl} alt="" width={16} height={16} className="h-4 w-4" draggable={false} />
        <span data-drag-region className="text-xs font-medium text-text-secondary">
          Orvalix
        </span>
      </div>
      {!mac && (
        <div className="flex">
          <button type="button" title="Minimize" aria-label="Minimize" className={button} onClick={() => void minimize().catch(() => {})}>
            <Minus size={14} />
          </button>
          <button
            type="button"
            title={maximized ? 'Restore' : 'Maximize'}
            aria-label={maximized ? 'Restore' : 'Maximize'}
            className={button}
            onClick={() => void toggleMaximize().then(refresh, () => {})}
          >
            {maximized ? <Copy size={12} /> : <Square size={12} />}
          </button>
          <button
            type="button"
            title="Close"
            aria-label="Close"
            className={`${button} hover:bg-red-600 hover:text-white`}
            onClick={() => void close().catch(() => {})}
          >
            <X size={14} />
          </button>
        </div>
      )}
    </div>
  );
}
