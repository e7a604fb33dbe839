import { describe, expect, it } from 'vitest';

import { PILL_OFFSET_PX, pillAtPointer } from './pillAtPointer';

type Args = Parameters<typeof pillAtPointer>[0];
const rect = { left: 240, top: 300, width: 900, height: 48, right: 1140, bottom: 348 };
const args = (activatorEvent: Event | null, transform = { x: 0, y: 0, scaleX: 1, scaleY: 1 }) =>
  ({ activatorEvent, draggingNodeRect: rect, transform }) as unknown as Args;

describe('pillAtPointer', () => {
  it('puts the pill just below and right of the pointer, wherever the row was grabbed, and follows the drag', () => {
    const grab = { clientX: 1100, clientY: 320 } as unknown as Event;
    // At the start the pill's corner sits at the grab point plus the offset, not at the row's left end.
    const atStart = pillAtPointer(args(grab));
    expect([rect.left + atStart.x, rect.top + atStart.y]).toEqual([1100 + PILL_OFFSET_PX, 320 + PILL_OFFSET_PX]);
    // Moved by (-900, +40): the pill moves with the pointer.
    const moved = pillAtPointer(args(grab, { x: -900, y: 40, scaleX: 1, scaleY: 1 }));
    expect([rect.left + moved.x, rect.top + moved.y]).toEqual([200 + PILL_OFFSET_PX, 360 + PILL_OFFSET_PX]);
  });

  it('leaves the overlay where it is without a pointer position', () => {
    const transform = { x: 5, y: 6, scaleX: 1, scaleY: 1 };
    expect(pillAtPointer(args(null, transform))).toEqual(transform);
    expect(pillAtPointer(args({} as Event, transform))).toEqual(transform);
  });
});
