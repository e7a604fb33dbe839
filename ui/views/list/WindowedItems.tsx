// The list's rows, drawn through a window over their scroller: only the rows
// in view and a margin around them are in the document (listWindow.ts); the
// rest is empty space of their height, so the scroll bar, the scroll
// position and the paging at the bottom behave as with every row drawn.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { flushSync } from 'react-dom';

import { itemOffsets, scrollToShow, windowRange, type WindowRange } from './listWindow';

export type WindowItemKind = 'row' | 'divider';

export interface WindowItem {
  key: string;
  kind: WindowItemKind;
}

interface View {
  // The visible part, in the items' own coordinates.
  top: number;
  height: number;
}

export interface WindowedItemsProps<T extends WindowItem> {
  items: readonly T[];
  // Positioned, so that the block's offsetTop is its place in the scroller.
  scroller: RefObject<HTMLDivElement | null>;
  // Each kind's height until a drawn one has been measured (all items of a
  // kind are as tall as each other).
  estimate: Readonly<Record<WindowItemKind, number>>;
  // Brought into view with the least movement whenever it changes.
  showKey: string | null;
  render(item: T, index: number): ReactNode;
}

// Before the block is in the document it starts at the scroller's top.
function scrollerView(scroller: HTMLDivElement | null): View {
  return scroller ? { top: scroller.scrollTop, height: scroller.clientHeight } : { top: 0, height: 0 };
}

export function WindowedItems<T extends WindowItem>({ items, scroller, estimate, showKey, render }: WindowedItemsProps<T>) {
  const block = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<View>(() => scrollerView(scroller.current));
  const [measured, setMeasured] = useState<Partial<Record<WindowItemKind, number>>>({});
  const rowHeight = measured.row ?? estimate.row;
  const dividerHeight = measured.divider ?? estimate.divider;
  const offsets = useMemo(
    () => itemOffsets(items.map((item) => (item.kind === 'row' ? rowHeight : dividerHeight))),
    [items, rowHeight, dividerHeight],
  );
  const range = windowRange(offsets, view.top, view.height);
  const latest = useRef<{ offsets: number[]; range: WindowRange }>({ offsets, range });
  latest.current = { offsets, range };

  // Drawn again only when the scroll brings other items into the window; a
  // scroll draws them at once, before the scrolled frame is painted, so the
  // margin never shows empty.
  const readView = useCallback(
    (now = false) => {
      const el = scroller.current;
      const own = block.current;
      if (!el || !own) return;
      const next = { top: el.scrollTop - own.offsetTop, height: el.clientHeight };
      const current = latest.current;
      const drawn = windowRange(current.offsets, next.top, next.height);
      if (drawn.start === current.range.start && drawn.end === current.range.end) return;
      if (now) flushSync(() => setView(next));
      else setView(next);
    },
    [scroller],
  );
  const onScroll = useCallback(() => readView(true), [readView]);

  // After every draw: what stands above the block (bundles, an open one's
  // rows) may have moved it.
  useLayoutEffect(() => readView());

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    el.addEventListener('scroll', onScroll, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onScroll);
    resized?.observe(el);
    window.addEventListener('resize', onScroll);
    return () => {
      el.removeEventListener('scroll', onScroll);
      resized?.disconnect();
      window.removeEventListener('resize', onScroll);
    };
  }, [scroller, onScroll]);

  // The first drawn item of each kind gives the height of all of its kind.
  useLayoutEffect(() => {
    const own = block.current;
    if (!own) return;
    const seen: Partial<Record<WindowItemKind, number>> = {};
    for (const child of own.children) {
      const kind = (child as HTMLElement).dataset.windowKind as WindowItemKind | undefined;
      if (kind && seen[kind] === undefined) seen[kind] = (child as HTMLElement).offsetHeight;
    }
    const changed = (['row', 'divider'] as const).some((k) => seen[k] !== undefined && seen[k] > 0 && seen[k] !== measured[k]);
    if (changed) setMeasured((now) => ({ ...now, ...Object.fromEntries(Object.entries(seen).filter(([, h]) => h > 0)) }));
  });

  // The open thread's row comes into view with the least movement, drawn or not.
  useLayoutEffect(() => {
    if (showKey === null) return;
    const el = scroller.current;
    const own = block.current;
    const index = items.findIndex((item) => item.key === showKey);
    if (!el || !own || index < 0) return;
    if (el.clientHeight <= 0) {
      [...own.children].find((child) => (child as HTMLElement).dataset.windowKey === showKey)?.scrollIntoView?.({ block: 'nearest' });
      return;
    }
    const blockTop = own.offsetTop;
    const { offsets: at } = latest.current;
    const target = scrollToShow(blockTop + at[index], blockTop + at[index + 1], el.scrollTop, el.clientHeight);
    if (target !== null) {
      el.scrollTop = target;
      readView();
    }
    // Only a change of the key moves the list, as a click on a row does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [showKey]);

  return (
    <div ref={block} data-testid="thread-rows" style={{ paddingTop: range.before, paddingBottom: range.after }}>
      {items.slice(range.start, range.end).map((item, i) => (
        <div key={item.key} data-window-kind={item.kind} data-window-key={item.key}>
          {render(item, range.start + i)}
        </div>
      ))}
    </div>
  );
}
