import { describe, expect, it } from 'vitest';

import { itemOffsets, scrollToShow, windowRange } from './listWindow';

// Ten 50 px rows with a 20 px divider after the third.
const offsets = itemOffsets([50, 50, 50, 20, 50, 50, 50, 50, 50, 50]);

describe('the list window', () => {
  it.each([
    ['no layout: every item', 0, 0, 0, { start: 0, end: 10, before: 0, after: 0 }],
    ['the top, no margin', 0, 100, 0, { start: 0, end: 2, before: 0, after: 370 }],
    ['items cut by the view are drawn', 60, 100, 0, { start: 1, end: 4, before: 50, after: 300 }],
    ['the margin adds items on both sides', 200, 50, 60, { start: 2, end: 7, before: 100, after: 150 }],
    ['the end', 400, 100, 0, { start: 8, end: 10, before: 370, after: 0 }],
    ['scrolled past the end', 900, 100, 0, { start: 10, end: 10, before: 470, after: 0 }],
  ])('%s', (_what, top, height, margin, expected) => {
    expect(windowRange(offsets, top, height, margin)).toEqual(expected);
  });

  it('an empty list draws nothing', () => {
    expect(windowRange(itemOffsets([]), 0, 400)).toEqual({ start: 0, end: 0, before: 0, after: 0 });
  });

  it.each([
    ['in view: no move', 100, 150, 50, 200, null],
    ['above: its top to the top', 0, 50, 100, 200, 0],
    ['below: its bottom to the bottom', 400, 450, 100, 200, 250],
    ['taller than the view: its top', 100, 500, 200, 200, 100],
  ])('%s', (_what, top, bottom, scrollTop, height, expected) => {
    expect(scrollToShow(top, bottom, scrollTop, height)).toBe(expected);
  });
});
