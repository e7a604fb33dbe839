// The list beside the pane keeps between these widths, whatever the drag.
export const MIN_LIST_WIDTH = 240;
export const MAX_LIST_WIDTH = 800;

export const clampListWidth = (width: number): number => Math.min(MAX_LIST_WIDTH, Math.max(MIN_LIST_WIDTH, Math.round(width)));

// The width a drag gives: the width at its start plus the pointer's travel.
export const draggedListWidth = (startWidth: number, startX: number, x: number): number => clampListWidth(startWidth + (x - startX));
