import { describe, expect, it } from 'vitest';

import { draggedListWidth } from './listWidth';

describe('draggedListWidth', () => {
  it.each([
    ['a small move', 320, 100, 150, 370],
    ['to the left', 320, 400, 350, 270],
    ['beyond 800 stops at 800', 700, 0, 400, 800],
    ['below 240 stops at 240', 300, 500, 100, 240],
    ['no move', 320, 10, 10, 320],
    ['a stored width out of range comes back in', 1200, 0, 0, 800],
  ])('%s', (_what, start, from, to, width) => {
    expect(draggedListWidth(start, from, to)).toBe(width);
  });
});
