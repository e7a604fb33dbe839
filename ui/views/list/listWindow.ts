// Which of the list's rows are drawn: those in view and a margin around
// them. A folder scrolled far down holds thousands of loaded threads; only a
// screenful of them is in the document, so the first page paints as fast as
// a short one and memory stays bounded however far the user scrolls.

// Drawn beyond the visible part, above and below, so a scroll by a wheel step
// or a key press finds its rows already there.
export const WINDOW_MARGIN_PX = 400;

export interface WindowRange {
  // Items drawn: [start, end).
  start: number;
  end: number;
  // The height of the items left out above and below.
  before: number;
  after: number;
}

// The top of each item and, at the end, the total height.
export function itemOffsets(heights: readonly number[]): number[] {
  const out = new Array<number>(heights.length + 1);
  out[0] = 0;
  for (let i = 0; i < heights.length; i++) out[i + 1] = out[i] + heights[i];
  return out;
}

// `top` and `height` say which part of the items is visible, in the items'
// own coordinates. Without a height (no layout yet, or a hidden list) every
// item is drawn: nothing says which are in view.
export function windowRange(offsets: readonly number[], top: number, height: number, margin = WINDOW_MARGIN_PX): WindowRange {
  const count = offsets.length - 1;
  const total = offsets[count];
  if (height <= 0) return { start: 0, end: count, before: 0, after: 0 };
  const from = top - margin;
  const to = top + height + margin;
  // The first item that ends below `from`.
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= from) lo = mid + 1;
    else hi = mid;
  }
  const start = lo;
  let end = start;
  while (end < count && offsets[end] < to) end++;
  return { start, end, before: offsets[start], after: total - offsets[end] };
}

// The scroll position that shows the item [top, bottom) with the least
// movement, or null when it is in view already.
export function scrollToShow(top: number, bottom: number, scrollTop: number, height: number): number | null {
  if (top < scrollTop) return top;
  if (bottom > scrollTop + height) return Math.max(0, bottom - height);
  return null;
}
