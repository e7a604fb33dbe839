// Threads dragged from the list onto the sidebar's entries (which register
// themselves as drop targets under their view or label id).
import { DndContext, DragOverlay, PointerSensor, pointerWithin, useSensor, useSensors, type DragEndEvent, type DragStartEvent } from '@dnd-kit/core';
import { useState, type ReactNode } from 'react';

import { useAccountStore } from '../../store/accountStore';
import type { ThreadDragData } from '../list/ThreadListRow';
import { applyThreadDrop } from './applyDrop';
import { pillAtPointer } from './pillAtPointer';

// A press that moves less stays a click on the row.
export const DRAG_START_DISTANCE_PX = 8;

const isDragData = (value: unknown): value is ThreadDragData =>
  typeof value === 'object' &&
  value !== null &&
  Array.isArray((value as ThreadDragData).threadIds) &&
  typeof (value as ThreadDragData).sourceLabel === 'string';

export const dragCountText = (n: number): string => (n === 1 ? '1 conversation' : `${n} conversations`);

export function ThreadDragDropProvider({ children }: { children: ReactNode }) {
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: DRAG_START_DISTANCE_PX } }));
  const [dragged, setDragged] = useState<ThreadDragData | null>(null);

  const onDragStart = (e: DragStartEvent) => {
    const data = e.active.data.current;
    setDragged(isDragData(data) ? { threadIds: [...data.threadIds], sourceLabel: data.sourceLabel } : null);
  };

  const onDragEnd = (e: DragEndEvent) => {
    const kept = dragged;
    setDragged(null);
    const accountId = useAccountStore.getState().activeAccountId;
    if (!e.over || !kept || !accountId) return;
    void applyThreadDrop(accountId, String(e.over.id), kept.sourceLabel, kept.threadIds);
  };

  return (
    // No scrolling under the pointer: the sidebar moved its entries away
    // from a drop the user was aiming at.
    <DndContext
      sensors={sensors}
      collisionDetection={pointerWithin}
      autoScroll={false}
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
      onDragCancel={() => setDragged(null)}
    >
      {children}
      <DragOverlay dropAnimation={null} modifiers={[pillAtPointer]}>
        {dragged && (
          <div data-testid="drag-pill" className="pointer-events-none inline-block rounded-full bg-accent px-3 py-1 text-xs font-medium text-white shadow-lg">
            {dragCountText(dragged.threadIds.length)}
          </div>
        )}
      </DragOverlay>
    </DndContext>
  );
}
