// Where the drag pill is drawn. The overlay starts out over the dragged row,
// as wide as the list, so the small pill at its corner sits where the row
// began, far from the pointer and, for a row grabbed at its right end or in a
// scrolled list, outside the window. It follows the pointer instead, just
// below and right of it, clear of the drop target under the pointer.
import type { Modifier } from '@dnd-kit/core';

export const PILL_OFFSET_PX = 12;

interface Point {
  x: number;
  y: number;
}

const pointOf = (event: Event | null): Point | null => {
  if (!event) return null;
  const e = event as Partial<PointerEvent & TouchEvent>;
  if (typeof e.clientX === 'number' && typeof e.clientY === 'number') return { x: e.clientX, y: e.clientY };
  const touch = e.touches?.[0];
  return touch ? { x: touch.clientX, y: touch.clientY } : null;
};

export const pillAtPointer: Modifier = ({ activatorEvent, draggingNodeRect, transform }) => {
  const start = pointOf(activatorEvent);
  if (!start || !draggingNodeRect) return transform;
  return {
    ...transform,
    x: transform.x + start.x - draggingNodeRect.left + PILL_OFFSET_PX,
    y: transform.y + start.y - draggingNodeRect.top + PILL_OFFSET_PX,
  };
};
