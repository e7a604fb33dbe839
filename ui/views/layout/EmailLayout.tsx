// The list and the reading pane side by side, with a handle between them.
import { useRef, type PointerEvent } from 'react';

import { EmailList } from '../list/EmailList';
import { useMailPage } from '../list/mailPage';
import { draggedListWidth } from './listWidth';
import { ReadingPane } from './ReadingPane';

export function EmailLayout() {
  const env = useMailPage();
  const list = useRef<HTMLDivElement>(null);
  const { ErrorBoundary } = env.kit;

  // The width follows the pointer on the element itself; the store hears
  // of it once, on release, so a drag writes one setting.
  const startDrag = (e: PointerEvent<HTMLDivElement>) => {
    const el = list.current;
    if (!el || e.button !== 0) return;
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = el.getBoundingClientRect().width;
    const body = document.body.style;
    const previous = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = 'col-resize';
    body.userSelect = 'none';
    let width = draggedListWidth(startWidth, startX, startX);
    const move = (m: globalThis.PointerEvent) => {
      width = draggedListWidth(startWidth, startX, m.clientX);
      el.style.width = `${width}px`;
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      body.cursor = previous.cursor;
      body.userSelect = previous.userSelect;
      env.setEmailListWidth(width);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return (
    <div data-testid="email-layout" className="flex min-h-0 min-w-0 flex-1">
      <ErrorBoundary name="EmailList">
        <EmailList width={env.emailListWidth} listRef={list} />
      </ErrorBoundary>
      <div data-testid="list-resize-handle" onPointerDown={startDrag} className="w-1 shrink-0 cursor-col-resize bg-border-primary/40 hover:bg-accent/50" />
      <ErrorBoundary name="ReadingPane">
        <ReadingPane />
      </ErrorBoundary>
    </div>
  );
}
